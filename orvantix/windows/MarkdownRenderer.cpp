#include "MarkdownRenderer.h"

#include <cmark.h>

#include <memory>
#include <vector>

namespace orvantix {

namespace {

struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

struct IteratorDeleter {
    void operator()(cmark_iter* iterator) const { cmark_iter_free(iterator); }
};

bool isInsideLink(cmark_node* node)
{
    for (cmark_node* parent = cmark_node_parent(node); parent; parent = cmark_node_parent(parent)) {
        if (cmark_node_get_type(parent) == CMARK_NODE_LINK)
            return true;
    }
    return false;
}

// The text that stands for an image without a description: its address,
// shortened when long (a data: address can run to megabytes).
QByteArray imagePlaceholder(const char* url)
{
    constexpr qsizetype longest = 80;
    const QString address = QString::fromUtf8(url ? url : "");
    if (address.isEmpty())
        return QByteArrayLiteral("image");
    if (address.size() <= longest)
        return address.toUtf8();
    return (address.left(longest - 1) + QChar(0x2026)).toUtf8();
}

cmark_node* placeholderText(cmark_node* image)
{
    cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
    cmark_node_set_literal(text, imagePlaceholder(cmark_node_get_url(image)).constData());
    return text;
}

// Replaces `image` by a link to the same address around its description,
// or, inside a link, by the description alone. An image without a
// description is labelled with its address.
void replaceImage(cmark_node* image)
{
    const bool described = cmark_node_first_child(image) != nullptr;
    if (isInsideLink(image)) {
        while (cmark_node* child = cmark_node_first_child(image))
            cmark_node_insert_before(image, child);
        if (!described)
            cmark_node_insert_before(image, placeholderText(image));
    } else {
        cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
        cmark_node_set_url(link, cmark_node_get_url(image));
        cmark_node_set_title(link, cmark_node_get_title(image));
        while (cmark_node* child = cmark_node_first_child(image))
            cmark_node_append_child(link, child);
        if (!described)
            cmark_node_append_child(link, placeholderText(image));
        cmark_node_insert_before(image, link);
    }
    cmark_node_free(image);
}

// The answer page loads nothing from elsewhere: an image of the answer is
// shown as a link to it, labelled with its description.
void replaceImagesWithLinks(cmark_node* document)
{
    std::vector<cmark_node*> images;
    {
        const std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(document));
        cmark_event_type event;
        while ((event = cmark_iter_next(iterator.get())) != CMARK_EVENT_DONE) {
            cmark_node* node = cmark_iter_get_node(iterator.get());
            if (event == CMARK_EVENT_ENTER && cmark_node_get_type(node) == CMARK_NODE_IMAGE)
                images.push_back(node);
        }
    }
    // In document order: an image inside another's description is inside
    // the outer one's link by the time its turn comes, and becomes text.
    for (cmark_node* image : images)
        replaceImage(image);
}

} // namespace

std::optional<QString> markdownToHtml(const QString& markdown)
{
    const QByteArray source = markdown.toUtf8();
    const std::unique_ptr<cmark_node, NodeDeleter> document(
        cmark_parse_document(source.constData(), static_cast<size_t>(source.size()), CMARK_OPT_DEFAULT));
    if (!document)
        return std::nullopt;
    replaceImagesWithLinks(document.get());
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

namespace {

void appendJavaScriptStringLiteral(QString& literal, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    literal += QLatin1Char('"');
    // Runs of characters that need no escape are copied whole.
    qsizetype plainFrom = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit >= 0x20 && unit != u'"' && unit != u'\\' && unit != 0x2028 && unit != 0x2029
            && !QChar::isSurrogate(unit))
            continue;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        literal.append(text.sliced(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (unit) {
        case u'"': literal += QLatin1String("\\\""); break;
        case u'\\': literal += QLatin1String("\\\\"); break;
        case u'\n': literal += QLatin1String("\\n"); break;
        case u'\r': literal += QLatin1String("\\r"); break;
        case u'\t': literal += QLatin1String("\\t"); break;
        default: {
            // Other control characters, the line and paragraph separators and
            // a lone half of a surrogate pair (which has no UTF-8 form).
            const char escape[] = {'\\', 'u', hex[(unit >> 12) & 0xf], hex[(unit >> 8) & 0xf],
                                   hex[(unit >> 4) & 0xf], hex[unit & 0xf]};
            literal += QLatin1String(escape, 6);
        }
        }
    }
    literal.append(text.sliced(plainFrom));
    literal += QLatin1Char('"');
}

// Room for the text and a few escapes, so that appending rarely grows it.
qsizetype literalCapacity(QStringView text)
{
    return text.size() + text.size() / 8 + 16;
}

} // namespace

QString javaScriptStringLiteral(QStringView text)
{
    QString literal;
    literal.reserve(literalCapacity(text));
    appendJavaScriptStringLiteral(literal, text);
    return literal;
}

QString updateContentScript(const QString& html)
{
    QString script;
    script.reserve(literalCapacity(html) + 16);
    script += QLatin1String("updateContent(");
    appendJavaScriptStringLiteral(script, html);
    script += QLatin1String(");");
    return script;
}

QStringList updateContentScripts(const QString& html, qsizetype sliceSize)
{
    if (html.size() <= sliceSize)
        return {updateContentScript(html)};
    // A slice may end between the halves of a surrogate pair: each half is
    // escaped on its own, and the page's joined text has the pair again.
    static const QLatin1String parts("window.orvantixAnswerSlices");
    QStringList scripts;
    scripts << parts + QLatin1String(" = [];");
    for (qsizetype from = 0; from < html.size(); from += sliceSize) {
        const QStringView slice = QStringView(html).sliced(from, std::min(sliceSize, html.size() - from));
        QString script;
        script.reserve(literalCapacity(slice) + parts.size() + 16);
        script += parts + QLatin1String(".push(");
        appendJavaScriptStringLiteral(script, slice);
        script += QLatin1String(");");
        scripts << script;
    }
    const qsizetype count = scripts.size() - 1;
    scripts << QStringLiteral("if (%1 && %1.length === %2) updateContent(%1.join('')); %1 = null;")
                   .arg(parts)
                   .arg(count);
    return scripts;
}

} // namespace orvantix
