// The log window: the core's log lines live, with clear, follow, module
// filters, search, a copy into a file the core keeps writing, and a save of
// the whole text. LogPanelController owns the window and is toggled by the
// application's Log command.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zelvor::ui {
class LogHighlighter;
class NoticeBanner;

class LogPanelContent : public QWidget {
    Q_OBJECT
public:
    explicit LogPanelContent(QWidget *parent = nullptr);

    // The visible lines that contain the search text, ignoring case.
    QStringList displayedLines() const;
    qint64 searchMatchCount() const;

    // Turns the core's copy into a file on at path; false when it cannot
    // be opened, which turns the check box off again and says why at the
    // top of the window.
    bool startFileLogging(const QString &path);
    void stopFileLogging();
    // Writes the visible text to path through a temporary file in the same
    // folder; an existing file stays as it was when anything fails.
    bool saveToFile(const QString &path, QString *error = nullptr);
    void revealLogFile();

    QPlainTextEdit *textView() const { return text_; }
    QLabel *lineCountLabel() const { return lineCount_; }
    QLineEdit *searchField() const { return search_; }
    QCheckBox *autoScrollBox() const { return autoScroll_; }
    QCheckBox *logToFileBox() const { return logToFile_; }
    QToolButton *revealButton() const { return reveal_; }
    QWidget *filterRow() const { return filterRow_; }
    QString logFilePath() const { return logFilePath_; }
    QMessageBox *lastError() const { return error_; }
    // Why the copy into a file failed, along the top of the text.
    NoticeBanner *notice() const { return notice_; }

protected:
    // With Auto-scroll on, every showing of the window starts at the newest line.
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *createToolbar();
    QWidget *createFilterRow();
    void rebuildText();
    void appendLines(int dropped, const QStringList &added);
    void updateCounts();
    void logToFileToggled(bool on);
    // The check box follows the core, which ends the copy by itself when a
    // write fails; the reason shows at the top.
    void followFileLogging();
    void showFileError();
    void saveClicked();
    bool atEnd() const;
    void scrollToEndLater();

    QPlainTextEdit *text_ = nullptr;
    LogHighlighter *highlighter_ = nullptr;
    QLabel *lineCount_ = nullptr;
    QLabel *matchCount_ = nullptr;
    QLineEdit *search_ = nullptr;
    QToolButton *clearSearch_ = nullptr;
    QCheckBox *autoScroll_ = nullptr;
    QCheckBox *logToFile_ = nullptr;
    QToolButton *reveal_ = nullptr;
    QWidget *filterRow_ = nullptr;
    NoticeBanner *notice_ = nullptr;
    QString logFilePath_;
    QPointer<QMessageBox> error_;
    bool showingPlaceholder_ = false;
};

class LogPanelController : public QObject {
    Q_OBJECT
public:
    explicit LogPanelController(QObject *parent = nullptr);
    ~LogPanelController() override;

    void toggle(QWidget *parentWindow);
    QWidget *panel() const { return panel_; }
    LogPanelContent *content() const { return content_; }

private:
    void createPanel();

    QPointer<QWidget> panel_;
    LogPanelContent *content_ = nullptr;
    QPointer<QWidget> parentWindow_;
};

} // namespace zelvor::ui
