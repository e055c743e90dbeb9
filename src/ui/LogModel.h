// The two models behind the log window: the fourteen module switches, kept in
// step with the logger's own, and the reader that follows the logger's ring
// and knows which of its lines the window shows. Main thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>

namespace zelvor::ui {

class LogModuleConfig : public QObject {
    Q_OBJECT
public:
    // In the logger's order; the names are the switches' own.
    enum Switch { logAll, logShifter, logFDC, logMFP, logYM, logACIA, logDMA, logMMU, logCPU, logBlitter,
                  logIKBD, logHDD, logUnmapped, logDebug, kSwitches };
    Q_ENUM(Switch)

    static LogModuleConfig &shared();

    bool value(Switch s) const { return values_[s]; }
    void set(Switch s, bool on);
    void setAll(bool on);
    void syncFromCore();
    // Whether a line with this module tag is shown; tags outside the table always are.
    bool isModuleEnabled(const QString &tag) const;

    // Run after every change of a switch (the reader re-filters).
    std::function<void()> onFilterChange;

signals:
    void switchChanged(LogModuleConfig::Switch s, bool on);

private:
    LogModuleConfig();
    bool values_[kSwitches];
};

class LogBufferReader : public QObject {
    Q_OBJECT
public:
    static LogBufferReader &shared();

    void startPolling();
    void stopPolling();
    bool isPolling() const { return timer_.isActive(); }
    // One poll step: fetches only when the logger's counter moved.
    void poll();
    // Fetches the lines logged since the last fetch.
    void refresh();
    void applyFilter();
    void clear();

    QString filteredLogText() const;
    QStringList visibleLines() const;
    qint64 filteredLineCount() const { return filteredLineCount_; }
    qint64 totalLineCount() const { return totalLineCount_; }
    std::uint64_t version() const { return version_; }
    // Every line of the ring as fetched, oldest first (entries with line
    // breaks count once per piece).
    QStringList allLines() const;

    // The module tag of a line, or an empty string when it has none.
    static QString moduleTag(const QString &line);

signals:
    // New lines: the first dropped visible lines fell out of the ring, the
    // added ones follow the old end.
    void linesAppended(int dropped, const QStringList &added);
    // The visible lines changed as a whole (filter change, clear).
    void linesReset();
    void countsChanged();

private:
    LogBufferReader();
    bool isVisible(const QString &line) const;

    struct Line {
        std::uint64_t seq; // the logger's number of the entry it came from
        QString text;
        bool visible;
    };
    std::deque<Line> lines_;
    std::uint64_t next_ = 0; // the logger's number of the next line to fetch
    std::uint64_t version_ = 0;
    std::uint64_t lastVersion_ = 0;
    qint64 filteredLineCount_ = 0;
    qint64 totalLineCount_ = 0;
    QTimer timer_;
};

} // namespace zelvor::ui
