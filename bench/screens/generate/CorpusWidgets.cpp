// The application windows of the screen corpus: Qt Widgets windows (tables
// with grid lines, forms, menus with shortcuts, status bars, dialogs) in a
// light and a dark palette at two font sizes, each shown on the display and
// grabbed as it is drawn there. Writes `<name>.png` into the folder given and
// prints one line per window: its name, a tab, and the text it shows with
// line breaks written as \n and backslashes as \\. Run by bench/screens/generate/make_corpus.py.
//
//     screen_corpus_widgets FOLDER [--more SUFFIX]
//
// With --more it shows instead a few windows in other common interface fonts
// (Noto Sans, Cantarell, Liberation Sans) and editors with selected text,
// grabbed from the screen as the display shows them, so that the rendering
// the caller set up (subpixel colour fringes, hinting, a scale factor of 2)
// is in the picture; SUFFIX ends each name.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Base, QColor(0x25, 0x25, 0x25));
    palette.setColor(QPalette::AlternateBase, QColor(0x2d, 0x2d, 0x2d));
    palette.setColor(QPalette::Text, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Button, QColor(0x45, 0x45, 0x45));
    palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe6, 0xe6));
    palette.setColor(QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

// A palette and an interface font, applied to the windows shown next.
struct Look {
    const char* name;
    QPalette palette;
    int pixels;
    const char* family;
};

void apply(const Look& look)
{
    QApplication::setPalette(look.palette);
    QFont font(QString::fromLatin1(look.family));
    font.setPixelSize(look.pixels);
    QApplication::setFont(font);
}

QString folder;
// Whether windows are grabbed from the screen rather than drawn by Qt into
// a picture of their own (which knows no subpixel rendering).
bool fromScreen = false;

// Shows `widget`, lets it draw, grabs it and prints its truth.
void shoot(QWidget* widget, const QString& name, const QStringList& truth)
{
    widget->show();
    widget->raise();
    // Each of the 20 rounds handles pending events and then sleeps 20 ms, so the window has at
    // least 400 ms to be mapped, laid out and drawn (and, when grabbing from the screen,
    // composited) before the picture is taken.
    for (int i = 0; i < 20; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
    // With fromScreen the pixels come from the display's own window contents, including whatever
    // font rendering the session applies; otherwise the widget paints itself into a pixmap.
    const QPixmap picture = fromScreen ? widget->screen()->grabWindow(widget->winId()) : widget->grab();
    picture.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    // Backslashes written as \\, line breaks as \n.
    QStringList escaped;
    // Only backslashes are doubled inside each line; the lines are then joined with the two
    // characters backslash and n, so a reader can tell a real backslash (\\) from a line break
    // (\n).
    for (const QString& line : truth)
        escaped.append(QString(line).replace(QLatin1Char('\\'), QStringLiteral("\\\\")));
    // One output line per window: the file name without ".png", a tab, then the escaped text.
    std::printf("%s\t%s\n", qPrintable(name), qPrintable(escaped.join(QStringLiteral("\\n"))));
    // Flushed after every window so a caller reading the pipe gets each line as soon as its
    // picture is saved.
    std::fflush(stdout);
    widget->close();
    widget->deleteLater();
    QApplication::processEvents();
}

// Each row must hold at least header.size() strings, since every column index is read from it.
void table(const QString& name, const QStringList& header, const QList<QStringList>& rows, bool grid, bool alternate)
{
    auto* view = new QTableWidget(int(rows.size()), int(header.size()));
    view->setHorizontalHeaderLabels(header);
    view->verticalHeader()->hide();
    view->setShowGrid(grid);
    view->setAlternatingRowColors(alternate);
    // The expected text is the header cells joined by single spaces, then one such line per row in
    // table order.
    QStringList truth = {header.join(QLatin1Char(' '))};
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < header.size(); ++c)
            view->setItem(r, c, new QTableWidgetItem(rows[r][c]));
        truth.append(rows[r].join(QLatin1Char(' ')));
    }
    // Columns are sized to their contents and then widened by 24 px each, leaving room around the
    // text.
    view->resizeColumnsToContents();
    for (int c = 0; c < header.size(); ++c)
        view->setColumnWidth(c, view->columnWidth(c) + 24);
    // With both scroll bars off none is drawn, and the size computed below is not reduced by a
    // bar.
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The window is sized to exactly the frames plus all columns, and the header plus all rows, so
    // no empty area remains; e.g. a frame of 1 px and four 80 px columns give a width of 322.
    int width = 2 * view->frameWidth();
    for (int c = 0; c < header.size(); ++c)
        width += view->columnWidth(c);
    int height = 2 * view->frameWidth() + view->horizontalHeader()->height();
    for (int r = 0; r < rows.size(); ++r)
        height += view->rowHeight(r);
    view->resize(width, height);
    shoot(view, name, truth);
}

void form(const QString& name)
{
    auto* window = new QWidget;
    auto* layout = new QFormLayout(window);
    auto* nameEdit = new QLineEdit(QStringLiteral("Maria Schmidt"));
    auto* mail = new QLineEdit(QStringLiteral("maria@example.org"));
    auto* country = new QComboBox;
    country->addItem(QStringLiteral("Netherlands"));
    auto* age = new QSpinBox;
    age->setValue(42);
    auto* news = new QCheckBox(QStringLiteral("Send me the monthly newsletter"));
    news->setChecked(true);
    layout->addRow(QStringLiteral("Full name:"), nameEdit);
    layout->addRow(QStringLiteral("E-mail:"), mail);
    layout->addRow(QStringLiteral("Country:"), country);
    layout->addRow(QStringLiteral("Age:"), age);
    // The checkbox row has no label, so its expected line is only the checkbox text.
    layout->addRow(QString(), news);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    layout->addRow(buttons);
    // The width is fixed at 440 px while the height is whatever the form asks for.
    window->resize(440, window->sizeHint().height());
    // The expected lines pair each label with its value in row order, and the buttons are listed
    // as "Save Cancel".
    shoot(window, name,
          {"Full name: Maria Schmidt", "E-mail: maria@example.org", "Country: Netherlands", "Age: 42",
           "Send me the monthly newsletter", "Save Cancel"});
}

// An item with empty text becomes a separator and adds no expected line; otherwise keys, when
// given, are set as the action's shortcut.
void menu(const QString& name, const QList<QPair<QString, QString>>& items)
{
    auto* popup = new QMenu;
    QStringList truth;
    for (const auto& [text, keys] : items) {
        if (text.isEmpty()) {
            popup->addSeparator();
            continue;
        }
        QAction* action = popup->addAction(text);
        if (!keys.isEmpty())
            action->setShortcut(QKeySequence(keys));
        // The expected line is the text, a space and the keys as written, e.g. "&Zoom In" with
        // "Ctrl++" gives "&Zoom In Ctrl++" here and "Zoom In Ctrl++" once the ampersands are
        // removed below.
        truth.append(keys.isEmpty() ? text : text + QLatin1Char(' ') + keys);
    }
    // Mnemonic ampersands are not drawn.
    for (QString& line : truth)
        line.remove(QLatin1Char('&'));
    // The popup is shown directly as a top-level window, not opened from a menu bar.
    shoot(popup, name, truth);
}

void statusWindow(const QString& name)
{
    auto* window = new QMainWindow;
    auto* list = new QListWidget;
    const QStringList files = {"quarterly-report.odt", "budget-2024.ods", "team-photo.jpg", "notes.txt"};
    list->addItems(files);
    window->setCentralWidget(list);
    // The temporary message sits on the left and the permanent label on the right of the status
    // bar; both end up on one expected line, joined by a space.
    window->statusBar()->showMessage(QStringLiteral("4 items, 2.3 MB free of 118 GB"));
    auto* right = new QLabel(QStringLiteral("Line 12, Column 8"));
    window->statusBar()->addPermanentWidget(right);
    window->resize(520, 200);
    QStringList truth = files;
    truth.append(QStringLiteral("4 items, 2.3 MB free of 118 GB Line 12, Column 8"));
    shoot(window, name, truth);
}

void dialog(const QString& name)
{
    auto* window = new QWidget;
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QStringLiteral("The document \"Invoice March.pdf\" has unsaved changes.")));
    layout->addWidget(new QLabel(QStringLiteral("Do you want to save them before closing?")));
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("Don't Save"), QDialogButtonBox::DestructiveRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    // The window takes its size hint, so the labels and buttons fit without extra space.
    window->resize(window->sizeHint());
    // The button box lays its buttons out in the style's order: take it from
    // their positions once shown.
    window->show();
    // One pass of the event loop lets the shown window lay out the button box, so the buttons' x
    // positions are final before they are read.
    QApplication::processEvents();
    QList<QAbstractButton*> placed = buttons->buttons();
    // Sorting by x gives the buttons in the order drawn from left to right; e.g. if the style
    // places Don't Save, Cancel, Save in that order, the last expected line is "Don't Save Cancel
    // Save".
    std::sort(placed.begin(), placed.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    QStringList row;
    for (QAbstractButton* button : placed)
        row.append(button->text());
    shoot(window, name,
          {"The document \"Invoice March.pdf\" has unsaved changes.", "Do you want to save them before closing?",
           row.join(QLatin1Char(' '))});
}

// A code editor showing `code` with the lines from `first` to `last`
// selected, as a user marks text to copy.
void editor(const QString& name, const QStringList& code, int first, int last)
{
    auto* edit = new QPlainTextEdit;
    edit->setPlainText(code.join(QLatin1Char('\n')));
    // Without wrapping each code line stays one line on screen, matching one expected line each.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // first and last must be valid line indices. The anchor starts at the beginning of line
    // `first` and moves to the next word start, past the indentation.
    QTextCursor cursor(edit->document()->findBlockByNumber(first));
    cursor.movePosition(QTextCursor::NextWord);
    // The selection ends halfway along line `last`: that block's start position plus half the
    // line's length, rounded down.
    cursor.setPosition(edit->document()->findBlockByNumber(last).position() + int(code[last].size()) / 2,
                       QTextCursor::KeepAnchor);
    edit->setTextCursor(cursor);
    // The size comes from the editor's font: the widest line plus 40 px, and line spacing times
    // the number of lines plus 24 px. The expected text is all of the code, selected or not.
    const QFontMetrics metrics(edit->font());
    int width = 0;
    for (const QString& line : code)
        width = std::max(width, metrics.horizontalAdvance(line));
    edit->resize(width + 40, metrics.lineSpacing() * int(code.size()) + 24);
    shoot(edit, name, code);
}

// The windows of --more: a table, a form, a menu, a dialog and a status
// window in three interface fonts, light and dark, and two editors with a
// selection.
void moreWindows(const QString& suffix, const QPalette& light)
{
    const QStringList header = {"Name", "Owner", "Updated", "Size"};
    const QList<QStringList> rows = {
        {"roadmap-2025.md", "j.alvarez", "Yesterday", "18 KB"},
        {"invoice-7731.pdf", "finance", "3 Jun 2024", "96 KB"},
        {"screenshot_0412.png", "m.okafor", "Today", "1.2 MB"},
        {"setup.sh", "root", "11 Jan 2024", "2 KB"},
    };
    const QList<QPair<QString, QString>> viewMenu = {
        {"&Zoom In", "Ctrl++"}, {"Zoom &Out", "Ctrl+-"}, {"&Reset Zoom", "Ctrl+0"}, {"", ""},
        {"&Full Screen", "F11"}, {"Show &Sidebar", "F9"}, {"&Reload", "F5"},
    };
    const QStringList code = {
        "def parse_header(line):",
        "    key, _, value = line.partition(\":\")",
        "    if not value:",
        "        raise ValueError(f\"bad header: {line!r}\")",
        "    return key.strip().lower(), value.strip()",
    };
    const QStringList code2 = {
        "int main(int argc, char** argv)",
        "{",
        "    const char* name = argc > 1 ? argv[1] : \"world\";",
        "    printf(\"Hello, %s!\\n\", name);",
        "    return 0;",
        "}",
    };
    // The three looks alternate light and dark palettes and use 13, 14 and 12 px fonts.
    const QList<Look> looks = {
        {"noto-light-13", light, 13, "Noto Sans"},
        {"cantarell-dark-14", darkPalette(), 14, "Cantarell"},
        {"liberation-light-12", light, 12, "Liberation Sans"},
    };
    for (const Look& look : looks) {
        apply(look);
        const QString tail = QLatin1Char('-') + QString::fromLatin1(look.name) + suffix;
        // Grid lines are drawn in every look except the 14 px one; rows always alternate in
        // colour.
        table(QStringLiteral("shared") + tail, header, rows, look.pixels != 14, true);
        form(QStringLiteral("form") + tail);
        menu(QStringLiteral("view-menu") + tail, viewMenu);
        dialog(QStringLiteral("dialog") + tail);
    }
    const QList<Look> editors = {
        {"editor-light-13", light, 13, "DejaVu Sans Mono"},
        {"editor-dark-14", darkPalette(), 14, "Noto Mono"},
    };
    for (const Look& look : editors) {
        apply(look);
        const bool light = look.palette.color(QPalette::Base).lightness() > 128;
        editor(QString::fromLatin1(look.name) + suffix, light ? code : code2, 1, light ? 3 : 4);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // QApplication is built first so it removes the options Qt knows from argc and argv; what
    // remains must be exactly FOLDER, or FOLDER --more SUFFIX, or the program exits with status 2.
    if (argc != 2 && !(argc == 4 && qstrcmp(argv[2], "--more") == 0)) {
        std::fprintf(stderr, "usage: screen_corpus_widgets FOLDER [--more SUFFIX]\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    // The folder and any missing parent folders are created before a picture is saved into it.
    QDir().mkpath(folder);
    // The Fusion style is set for every window, and its standard palette serves as the light
    // palette of all looks.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = QApplication::style()->standardPalette();
    // With --more the screen grab is switched on and only the extra windows are made; the default
    // set below is skipped.
    if (argc == 4) {
        fromScreen = true;
        moreWindows(QString::fromLocal8Bit(argv[3]), light);
        return 0;
    }

    const QStringList header1 = {"File", "Size", "Type", "Modified"};
    const QList<QStringList> rows1 = {
        {"report.pdf", "2.4 MB", "PDF document", "12 Mar 2024"},
        {"photo-041.jpg", "5.1 MB", "JPEG image", "9 Mar 2024"},
        {"notes.txt", "3 KB", "Plain text", "8 Mar 2024"},
        {"backup.tar.gz", "812 MB", "Archive", "1 Mar 2024"},
        {"slides.odp", "14 MB", "Presentation", "27 Feb 2024"},
    };
    const QStringList header2 = {"ID", "Customer", "Amount", "Status"};
    const QList<QStringList> rows2 = {
        {"1001", "Hansen & Co", "1,250.00", "Paid"},
        {"1002", "Blue Harbor Ltd", "480.50", "Open"},
        {"1003", "Kowalski GmbH", "3,999.99", "Overdue"},
        {"1004", "Sato Trading", "75.00", "Paid"},
    };
    const QList<QPair<QString, QString>> fileMenu = {
        {"&New", "Ctrl+N"}, {"&Open...", "Ctrl+O"}, {"&Save", "Ctrl+S"}, {"Save &As...", "Ctrl+Shift+S"},
        {"", ""}, {"&Print...", "Ctrl+P"}, {"&Quit", "Ctrl+Q"},
    };
    const QList<QPair<QString, QString>> editMenu = {
        {"&Undo", "Ctrl+Z"}, {"&Redo", "Ctrl+Shift+Z"}, {"", ""}, {"Cu&t", "Ctrl+X"}, {"&Copy", "Ctrl+C"},
        {"&Paste", "Ctrl+V"}, {"Select &All", "Ctrl+A"}, {"&Find...", "Ctrl+F"},
    };

    // Two light and two dark looks at 11, 13 and 15 px, in DejaVu Sans and Liberation Sans.
    const QList<Look> looks = {
        {"light-13", light, 13, "DejaVu Sans"},
        {"dark-13", darkPalette(), 13, "Liberation Sans"},
        {"light-11", light, 11, "Liberation Sans"},
        {"dark-15", darkPalette(), 15, "DejaVu Sans"},
    };
    for (const Look& look : looks) {
        apply(look);
        const QString suffix = QString::fromLatin1(look.name);
        // The files table always shows grid lines without alternating rows; the invoices table
        // alternates rows and shows grid lines except in the 11 px look.
        table(QStringLiteral("files-") + suffix, header1, rows1, true, false);
        table(QStringLiteral("invoices-") + suffix, header2, rows2, look.pixels != 11, true);
        form(QStringLiteral("form-") + suffix);
        // The 11 px and 15 px looks show the edit menu and the 13 px looks the file menu, all
        // under the name "file-menu-".
        menu(QStringLiteral("file-menu-") + suffix, look.pixels == 11 || look.pixels == 15 ? editMenu : fileMenu);
        statusWindow(QStringLiteral("status-") + suffix);
        dialog(QStringLiteral("dialog-") + suffix);
    }
    return 0;
}
