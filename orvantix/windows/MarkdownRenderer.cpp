#include "MarkdownRenderer.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmark.h>

#include <memory>

namespace orvantix {

namespace {

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

} // namespace

std::optional<QString> markdownToHtml(const QString& markdown)
{
    const QByteArray source = markdown.toUtf8();
    const std::unique_ptr<cmark_node, NodeDeleter> document(
        cmark_parse_document(source.constData(), static_cast<size_t>(source.size()), CMARK_OPT_DEFAULT));
    if (!document)
        return std::nullopt;
    char* html = cmark_render_html(document.get(), CMARK_OPT_DEFAULT);
    if (!html)
        return std::nullopt;
    QString result = QString::fromUtf8(html);
    cmark_get_default_mem_allocator()->free(html);
    return result;
}

QString rawTextParagraph(const QString& text)
{
    return QStringLiteral("<p>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString updateContentScript(const QString& html)
{
    // A one-element array, without its brackets, is the string literal.
    const QByteArray array = QJsonDocument(QJsonArray{html}).toJson(QJsonDocument::Compact);
    const QByteArrayView literal = QByteArrayView(array).sliced(1, array.size() - 2);
    return QStringLiteral("updateContent(") + QString::fromUtf8(literal) + QStringLiteral(");");
}

} // namespace orvantix
