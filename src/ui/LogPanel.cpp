/*
 * Shows the log reader's visible lines in a read-only text view with module filters, a search and
 * a copy to a file, in a window made on first use and then shown and hidden. New lines are added
 * at the end and dropped ones cut from the top; a filter change, a clear or a new search sets the
 * whole text again. On new text the view follows only if auto-scroll is ticked and it was near the
 * end before. Setting the Log to file box in code runs the same handler as a click, so the file
 * methods call each other through it.
 */
#include "LogPanel.h"

#include "InspectorWidgets.h"
#include "LogModel.h"
#include "MainWindowOverlays.h"
#include "app/FilePanel.h"
#include "WindowPlacement.h"
#include "machine/atarist_bridge.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QStyle>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace zelvor::ui {

namespace {

QFont logFont()
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(11);
    return f;
}

bool isFaultLine(const QString &line)
{
    static const char *const kFaults[] = {"BUS ERROR", "Address Error", "DOUBLE FAULT", "Illegal Instruction"};
    for (const char *f : kFaults)
        if (line.contains(QLatin1String(f), Qt::CaseInsensitive)) return true;
    return false;
}

const QString kPlaceholder = QStringLiteral("(No log output)");

} // namespace

// Paints fault lines red and bold and search hits black on yellow; it works
// block by block, so appended lines cost only their own highlighting.
class LogHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;
    // Changing it repaints nothing by itself: the text must be set again afterwards, as the search
    // box's handler does through rebuildText().
    QString search;

protected:
    void highlightBlock(const QString &text) override
    {
        if (isFaultLine(text)) {
            QTextCharFormat red;
            red.setForeground(QColor(Qt::red));
            red.setFontWeight(QFont::Bold);
            setFormat(0, int(text.size()), red);
        }
        // This return also guards the loop below: an empty needle is found at every position and
        // the step of search.size() would be 0, so the loop would not end.
        if (search.isEmpty()) return;
        QTextCharFormat hit;
        hit.setBackground(QColor(Qt::yellow));
        hit.setForeground(QColor(Qt::black));
        for (qsizetype at = text.indexOf(search, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(search, at + search.size(), Qt::CaseInsensitive)) {
            // Starts from the format already at the hit, so a hit in a fault line stays bold;
            // setFormat() replaces a format and does not merge.
            QTextCharFormat f = format(int(at));
            f.setBackground(hit.background());
            f.setForeground(hit.foreground());
            setFormat(int(at), int(search.size()), f);
        }
    }
};

// The toolbar is built first because rebuildText() at the end reads search_ and autoScroll_, which
// it creates. Its handlers use filterRow_, text_ and highlighter_, made only later, so none of
// them may be triggered before those exist.
LogPanelContent::LogPanelContent(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createToolbar());
    layout->addWidget(inspector::divider());
    filterRow_ = createFilterRow();
    layout->addWidget(filterRow_);
    filterRow_->hide();

    text_ = new QPlainTextEdit;
    text_->setReadOnly(true);
    text_->setFont(logFont());
    text_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setUndoRedoEnabled(false);
    highlighter_ = new LogHighlighter(text_->document());
    text_->installEventFilter(this);
    layout->addWidget(text_, 1);
    notice_ = new NoticeBanner(text_);

    LogBufferReader &reader = LogBufferReader::shared();
    connect(&reader, &LogBufferReader::linesAppended, this, &LogPanelContent::appendLines);
    connect(&reader, &LogBufferReader::linesReset, this, &LogPanelContent::rebuildText);
    connect(&reader, &LogBufferReader::countsChanged, this, &LogPanelContent::updateCounts);
    // The core's line about a failed write comes with a poll.
    connect(&reader, &LogBufferReader::countsChanged, this, &LogPanelContent::followFileLogging);
    rebuildText();
    updateCounts();
}

QWidget *LogPanelContent::createToolbar()
{
    auto *bar = new QWidget;
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Button);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);

    auto *clear = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), tr("Clear"));
    connect(clear, &QPushButton::clicked, this, [] { LogBufferReader::shared().clear(); });
    row->addWidget(clear);

    autoScroll_ = new QCheckBox(tr("Auto-scroll"));
    autoScroll_->setChecked(true);
    // Turned on, it follows from the newest line, wherever the view was.
    connect(autoScroll_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) scrollToEndLater();
    });
    row->addWidget(autoScroll_);

    auto *filters = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogDetailedView), tr("Filters"));
    connect(filters, &QPushButton::clicked, this, [this] { filterRow_->setVisible(!filterRow_->isVisible()); });
    row->addWidget(filters);
    row->addWidget(inspector::divider(Qt::Vertical, 16));

    logToFile_ = new QCheckBox(tr("Log to file"));
    logToFile_->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
    connect(logToFile_, &QCheckBox::toggled, this, &LogPanelContent::logToFileToggled);
    row->addWidget(logToFile_);

    reveal_ = new QToolButton;
    reveal_->setIcon(style()->standardIcon(QStyle::SP_DirIcon));
    reveal_->setAutoRaise(true);
    reveal_->hide();
    connect(reveal_, &QToolButton::clicked, this, &LogPanelContent::revealLogFile);
    row->addWidget(reveal_);

    auto *save = new QToolButton;
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    save->setAutoRaise(true);
    save->setToolTip(tr("Save the shown lines to a file..."));
    connect(save, &QToolButton::clicked, this, &LogPanelContent::saveClicked);
    row->addWidget(save);
    row->addStretch(1);

    auto *searchBox = new QFrame;
    searchBox->setAutoFillBackground(true);
    searchBox->setBackgroundRole(QPalette::Base);
    auto *searchRow = new QHBoxLayout(searchBox);
    searchRow->setContentsMargins(8, 4, 8, 4);
    searchRow->setSpacing(4);
    auto *glass = new QLabel(QStringLiteral("\u2315"));
    glass->setForegroundRole(QPalette::PlaceholderText);
    searchRow->addWidget(glass);
    search_ = new QLineEdit;
    search_->setPlaceholderText(tr("Search"));
    search_->setFrame(false);
    search_->setFixedWidth(150);
    searchRow->addWidget(search_);
    matchCount_ = new QLabel;
    matchCount_->setForegroundRole(QPalette::PlaceholderText);
    matchCount_->hide();
    searchRow->addWidget(matchCount_);
    clearSearch_ = new QToolButton;
    clearSearch_->setIcon(style()->standardIcon(QStyle::SP_LineEditClearButton));
    clearSearch_->setAutoRaise(true);
    clearSearch_->hide();
    connect(clearSearch_, &QToolButton::clicked, search_, &QLineEdit::clear);
    searchRow->addWidget(clearSearch_);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &t) {
        matchCount_->setVisible(!t.isEmpty());
        clearSearch_->setVisible(!t.isEmpty());
        highlighter_->search = t;
        rebuildText();
    });
    row->addWidget(searchBox);
    row->addStretch(1);

    lineCount_ = new QLabel;
    lineCount_->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(lineCount_);
    return bar;
}

QWidget *LogPanelContent::createFilterRow()
{
    auto *box = new QWidget;
    auto *outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *rowWidget = new QWidget;
    inspector::controlBackground(rowWidget, 0.5);
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(8);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);

    LogModuleConfig &config = LogModuleConfig::shared();
    // All and None go through setAll(), so they also reach logAll and the MMU and Blitter
    // switches, which have no box in this row.
    for (bool on : {true, false}) {
        auto *b = new QPushButton(on ? tr("All") : tr("None"));
        b->setFont(caption);
        connect(b, &QPushButton::clicked, this, [on] { LogModuleConfig::shared().setAll(on); });
        row->addWidget(b);
    }
    row->addWidget(inspector::divider(Qt::Vertical, 16));
    auto addSwitch = [&](const char *label, LogModuleConfig::Switch s) {
        auto *check = new QCheckBox(QString::fromLatin1(label));
        check->setObjectName(QStringLiteral("filter_") + QString::fromLatin1(label));
        check->setFont(caption);
        check->setChecked(config.value(s));
        // The two connections do not chase each other. A click sets the switch, and switchChanged
        // then ticks a box that already has that state, for which setChecked() emits nothing. The
        // other way, setAll() ticks the box, whose handler calls set() with the value already
        // stored, so no second switchChanged follows.
        connect(check, &QCheckBox::toggled, this, [s](bool v) { LogModuleConfig::shared().set(s, v); });
        connect(&config, &LogModuleConfig::switchChanged, check, [check, s](LogModuleConfig::Switch c, bool v) {
            if (c == s) check->setChecked(v);
        });
        row->addWidget(check);
        return check;
    };
    using S = LogModuleConfig;
    const std::pair<const char *, LogModuleConfig::Switch> switches[] = {
        {"Shifter", S::logShifter}, {"FDC", S::logFDC}, {"MFP", S::logMFP}, {"YM", S::logYM},
        {"ACIA", S::logACIA},       {"DMA", S::logDMA}, {"CPU", S::logCPU}, {"IKBD", S::logIKBD},
        {"HDD", S::logHDD},         {"Unmapped", S::logUnmapped}};
    for (const auto &[label, s] : switches) addSwitch(label, s);
    row->addWidget(inspector::divider(Qt::Vertical, 16));
    QCheckBox *debug = addSwitch("Debug", S::logDebug);
    debug->setStyleSheet(QStringLiteral("color: orange"));
    row->addStretch(1);
    outer->addWidget(rowWidget);
    outer->addWidget(inspector::divider());
    return box;
}

// The module filter comes first, then the search. rebuildText(), the match count and saveToFile()
// all take this list, so they agree on which lines are shown.
QStringList LogPanelContent::displayedLines() const
{
    QStringList lines = LogBufferReader::shared().visibleLines();
    const QString needle = search_->text();
    if (needle.isEmpty()) return lines;
    QStringList out;
    for (const QString &l : lines)
        if (l.contains(needle, Qt::CaseInsensitive)) out.push_back(l);
    return out;
}

// Counts matching lines, not hits: a line holding the text twice counts once.
qint64 LogPanelContent::searchMatchCount() const
{
    return search_->text().isEmpty() ? 0 : displayedLines().size();
}

// Near the end is enough: with a line spacing of 14 the slack is 50 / 14 = 3 rows, so at a maximum
// of 200 the values from 197 on count. The inner qMax keeps the divisor off zero, the outer one
// leaves a slack of at least one row.
bool LogPanelContent::atEnd() const
{
    const QScrollBar *bar = text_->verticalScrollBar();
    // The scroll bar counts lines here: 50 points are a few lines of 11-point text.
    int slack = qMax(1, 50 / qMax(1, text_->fontMetrics().lineSpacing()));
    return bar->value() >= bar->maximum() - slack;
}

void LogPanelContent::scrollToEndLater()
{
    // Waits for the event loop, so that the maximum is read after the text view has taken in the
    // change. With this as context the call is dropped if the widget is destroyed first.
    QTimer::singleShot(0, this, [this] { text_->verticalScrollBar()->setValue(text_->verticalScrollBar()->maximum()); });
}

void LogPanelContent::rebuildText()
{
    // Measured before setPlainText(), which replaces the text and with it the scroll range that
    // atEnd() compares.
    bool follow = autoScroll_->isChecked() && atEnd();
    const QStringList lines = displayedLines();
    showingPlaceholder_ = lines.isEmpty();
    text_->setPlainText(showingPlaceholder_ ? kPlaceholder : lines.join('\n'));
    if (follow) scrollToEndLater();
    updateCounts();
}

void LogPanelContent::appendLines(int dropped, const QStringList &added)
{
    const QString needle = search_->text();
    // Three cases cannot be spliced. The placeholder would stay above the first real line. With a
    // search, dropped counts visible lines whether or not they match, so it does not say how many
    // blocks to cut. When at least as many lines are dropped as there are blocks, nothing old
    // remains to keep.
    if (showingPlaceholder_ || (dropped && !needle.isEmpty()) || dropped >= text_->document()->blockCount()) {
        rebuildText();
        return;
    }
    bool follow = autoScroll_->isChecked() && atEnd();
    // The text view follows its end on its own; it must not when the user
    // turned following off, and it keeps the lines in view when the top goes.
    QScrollBar *bar = text_->verticalScrollBar();
    // Taken before the edits move the bar. At value 120 with 20 lines dropped it gives 100, the
    // same lines in view if none of the dropped ones wrapped; a view inside the dropped part ends
    // at 0.
    const int keep = qMax(0, bar->value() - dropped);
    if (dropped) {
        // The reader hands over single lines, so one block is one line. The selection ends at the
        // start of the first block to keep, so the line breaks of the dropped ones go too.
        QTextCursor c(text_->document());
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, dropped);
        c.removeSelectedText();
    }
    QStringList shown;
    if (needle.isEmpty())
        shown = added;
    else
        for (const QString &l : added)
            if (l.contains(needle, Qt::CaseInsensitive)) shown.push_back(l);
    if (!shown.isEmpty()) text_->appendPlainText(shown.join('\n'));
    if (follow)
        scrollToEndLater();
    else
        bar->setValue(keep);
    updateCounts();
}

void LogPanelContent::updateCounts()
{
    const LogBufferReader &reader = LogBufferReader::shared();
    if (LogModuleConfig::shared().value(LogModuleConfig::logAll))
        lineCount_->setText(QStringLiteral("%1 lines").arg(reader.totalLineCount()));
    else
        lineCount_->setText(QStringLiteral("%1/%2 lines").arg(reader.filteredLineCount()).arg(reader.totalLineCount()));
    // Counting matches goes through all visible lines again, so it is skipped while there is no
    // search.
    if (!search_->text().isEmpty()) matchCount_->setText(QString::number(searchMatchCount()));
}

// Runs for clicks and for setChecked() alike. Ticking opens a file dialog without waiting for it:
// a chosen path starts the copy, and rejecting the dialog unticks the box, which comes back here
// with on false and calls the stop although no copy was started.
void LogPanelContent::logToFileToggled(bool on)
{
    logToFile_->setIcon(style()->standardIcon(on ? QStyle::SP_FileDialogContentsView : QStyle::SP_FileIcon));
    if (!on) {
        stopFileLogging();
        return;
    }
    if (!logFilePath_.isEmpty()) return; // turned on by startFileLogging itself
    auto *dialog = new QFileDialog(this, tr("Save Log File"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(tr("Text files (*.log *.txt)"));
    dialog->setDirectory(app::panelFolder(app::FilePurpose::logFile));
    dialog->selectFile(QStringLiteral("Korvalden_") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")) +
                       QStringLiteral(".log"));
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString &path) {
        app::rememberChoice(app::FilePurpose::logFile, path);
        startFileLogging(path);
    });
    connect(dialog, &QFileDialog::rejected, this, [this] { logToFile_->setChecked(false); });
    dialog->open();
}

// Brings box, button and path to one state for either result. An empty path fails without a
// notice; a file the core refuses also asks it for the reason.
bool LogPanelContent::startFileLogging(const QString &path)
{
    if (path.isEmpty() || !atarist_log_start_file(QFile::encodeName(path).constData())) {
        logFilePath_.clear();
        reveal_->hide();
        logToFile_->setChecked(false);
        if (!path.isEmpty()) showFileError();
        return false;
    }
    // Must be set before setChecked(true): if the box was clear, that call runs
    // logToFileToggled(true), which opens the file dialog when the path is still empty.
    logFilePath_ = path;
    reveal_->setToolTip(tr("Reveal in file viewer: ") + path);
    reveal_->show();
    logToFile_->setChecked(true);
    return true;
}

void LogPanelContent::stopFileLogging()
{
    atarist_log_stop_file();
    logFilePath_.clear();
    reveal_->hide();
    // Unticking the box runs logToFileToggled(false) and so this method once more; the second pass
    // finds the box clear and ends there. The core's stop function is then called twice, the
    // second time with the path already empty.
    if (logToFile_->isChecked()) logToFile_->setChecked(false);
}

void LogPanelContent::followFileLogging()
{
    // Only a copy this window started: while its save panel is open the box
    // is ticked with no copy yet.
    if (logFilePath_.isEmpty() || atarist_log_is_file_logging()) return;
    // Clears the path, so the next countsChanged returns at the test above and the notice is not
    // repeated for the same copy.
    stopFileLogging();
    showFileError();
}

void LogPanelContent::showFileError()
{
    char why[1024];
    if (atarist_log_file_error(why, sizeof why)) notice_->showNotice(QString::fromUtf8(why));
}

void LogPanelContent::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A text view shown again lays its text out anew from the top.
    if (autoScroll_->isChecked()) scrollToEndLater();
    // The copy may have ended while the window was away and not polling.
    followFileLogging();
}

bool LogPanelContent::eventFilter(QObject *watched, QEvent *event)
{
    // The read-only text has no cursor to move: Home and End, with Control
    // or without, go to the first and the newest line, where the view then
    // follows new lines again.
    if (watched == text_ && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Home and End carry KeypadModifier, which is masked out so that they work like the
        // main keys. With Shift or Alt held the key goes on to the text view.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        const bool homeOrEnd = key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
        if (homeOrEnd && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
            QScrollBar *bar = text_->verticalScrollBar();
            // Moves the bar alone and leaves the Auto-scroll box as it is: after End, atEnd() is
            // true again, so appended lines are followed if the box is ticked.
            bar->setValue(key->key() == Qt::Key_End ? bar->maximum() : bar->minimum());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Opens the folder that holds the file, not the file itself.
void LogPanelContent::revealLogFile()
{
    if (logFilePath_.isEmpty()) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(logFilePath_).absolutePath()));
}

// Writes the lines left by filter and search, never the placeholder: no lines give an empty file,
// and "a" and "b" are each followed by a line break. QSaveFile writes to a temporary file, so an
// existing file at path keeps its content unless commit() succeeds.
bool LogPanelContent::saveToFile(const QString &path, QString *error)
{
    QSaveFile file(path);
    QString why;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        why = file.errorString();
    } else {
        QByteArray text = displayedLines().join('\n').toUtf8();
        if (!text.isEmpty()) text.append('\n');
        if (file.write(text) != text.size() || !file.commit()) why = file.errorString();
    }
    if (why.isEmpty()) return true;
    if (error) *error = why;
    // open() does not wait for the user, so the box of an earlier failure may still be up; the new
    // one replaces it.
    if (error_) error_->deleteLater();
    error_ = new QMessageBox(QMessageBox::Warning, tr("Save Log"),
                             tr("The log could not be saved to %1: %2").arg(path, why), QMessageBox::Ok, this);
    error_->setAttribute(Qt::WA_DeleteOnClose);
    error_->open();
    return false;
}

void LogPanelContent::saveClicked()
{
    QString path = QFileDialog::getSaveFileName(this, tr("Save Log"),
                                                QDir(app::panelFolder(app::FilePurpose::logFile)).filePath(QStringLiteral("Korvalden.log")),
                                                tr("Text files (*.log *.txt)"));
    if (path.isEmpty()) return;
    // Remembered before the write, so the choice is kept even when saving fails.
    app::rememberChoice(app::FilePurpose::logFile, path);
    saveToFile(path);
}

LogPanelController::LogPanelController(QObject *parent) : QObject(parent) {}

// panel_ and content_ point to the same widget, created without a parent, so this one delete frees
// it.
LogPanelController::~LogPanelController() { delete panel_; }

// The first call builds and shows the window; later ones flip it. While it is hidden the timer
// stops, and entries logged meanwhile come with the first poll after it is shown, as far as the
// ring still holds them.
void LogPanelController::toggle(QWidget *parentWindow)
{
    parentWindow_ = parentWindow;
    if (!panel_) {
        createPanel();
        return;
    }
    if (placement::toggleShown(panel_)) LogBufferReader::shared().startPolling();
    else LogBufferReader::shared().stopPolling();
}

void LogPanelController::createPanel()
{
    content_ = new LogPanelContent;
    panel_ = content_;
    panel_->setWindowFlag(Qt::Window);
    panel_->setWindowTitle(tr("Log"));
    panel_->resize(700, 400);
    placement::watchPlace(panel_);
    const QString frameKey = QStringLiteral("LogPanel");
    placement::autosaveFrame(panel_, frameKey);
    const QWidget *main = parentWindow_ ? parentWindow_->window() : nullptr;
    // When no frame is restored, the panel goes 20 below the main window with the same left edge:
    // a window at (100, 50) and 600 high gives (100, 670), and no main window gives (0, 20). place
    // means the outer frame, so the 700 by 400 size is grown by the margins.
    if (!placement::restoreFrame(panel_, frameKey, main)) {
        const QRect parent = main ? main->frameGeometry() : QRect();
        const QMargins margins = placement::frameMargins(panel_, main);
        // Below the main window; one low on the screen keeps it on the screen.
        const QRect place(QPoint(parent.x(), parent.y() + parent.height() + 20), panel_->size().grownBy(margins));
        placement::setFrame(panel_, place, margins, placement::availableArea(main));
    }
    placement::bringToFront(panel_);
    // Fetches at once, since the timer's first poll comes only 100 ms after the start.
    LogBufferReader::shared().refresh();
    LogBufferReader::shared().startPolling();
}

} // namespace zelvor::ui
