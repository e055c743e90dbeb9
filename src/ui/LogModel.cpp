/*
 * Keeps the log window's two shared models in step with the machine core's logger. A timer
 * compares the logger's version counter every 100 ms; when it has moved, the reader fetches the
 * entries past its own position, drops those the ring has lost, splits the rest into lines and
 * marks each visible or not by its module tag. A switch change goes to the core first, then a
 * callback marks the held lines again without fetching. Signals go out after the counts are set,
 * so listeners read the new ones.
 */
#include "LogModel.h"

#include "machine/atarist_bridge.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace zelvor::ui {

namespace {

struct SwitchInfo {
    void (*set)(bool);
    bool (*get)();
};

// Indexed by LogModuleConfig::Switch, so the rows must stand in the enum's order; a row out of
// place would switch the wrong module. A row missing at the end leaves null pointers that set()
// would call.
constexpr SwitchInfo kSwitchTable[LogModuleConfig::kSwitches] = {
    {atarist_log_set_flag_all, atarist_log_get_flag_all},
    {atarist_log_set_flag_shifter, atarist_log_get_flag_shifter},
    {atarist_log_set_flag_fdc, atarist_log_get_flag_fdc},
    {atarist_log_set_flag_mfp, atarist_log_get_flag_mfp},
    {atarist_log_set_flag_ym, atarist_log_get_flag_ym},
    {atarist_log_set_flag_acia, atarist_log_get_flag_acia},
    {atarist_log_set_flag_dma, atarist_log_get_flag_dma},
    {atarist_log_set_flag_mmu, atarist_log_get_flag_mmu},
    {atarist_log_set_flag_cpu, atarist_log_get_flag_cpu},
    {atarist_log_set_flag_blitter, atarist_log_get_flag_blitter},
    {atarist_log_set_flag_ikbd, atarist_log_get_flag_ikbd},
    {atarist_log_set_flag_hdd, atarist_log_get_flag_hdd},
    {atarist_log_set_flag_unmapped, atarist_log_get_flag_unmapped},
    {atarist_log_set_flag_debug, atarist_log_get_flag_debug},
};

// Passes before the application object exists, when there is no thread to compare with.
void assertMainThread()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

} // namespace

LogModuleConfig &LogModuleConfig::shared()
{
    static LogModuleConfig *config = new LogModuleConfig;
    return *config;
}

LogModuleConfig::LogModuleConfig()
{
    for (bool &v : values_) v = true;
    // Goes through set(), which writes each value just read back to the core. onFilterChange is
    // still empty here, so a reader that is itself under construction is not called.
    syncFromCore();
}

void LogModuleConfig::set(Switch s, bool on)
{
    assertMainThread();
    if (s < 0 || s >= kSwitches) return;
    // The signal goes out only on a real change, which ends the loop between a check box and its
    // switch. The filter callback runs for an unchanged value too, so one setAll() runs it
    // fourteen times.
    bool changed = values_[s] != on;
    values_[s] = on;
    kSwitchTable[s].set(values_[s]);
    if (changed) emit switchChanged(s, on);
    if (onFilterChange) onFilterChange();
}

void LogModuleConfig::setAll(bool on)
{
    for (int s = 0; s < kSwitches; s++) set(Switch(s), on);
}

void LogModuleConfig::syncFromCore()
{
    for (int s = 0; s < kSwitches; s++) set(Switch(s), kSwitchTable[s].get());
}

// With logAll on the other switches do not count. Otherwise the match is exact and case-sensitive:
// "Trace" follows logDebug, while "fdc" is not in the table and so is shown.
bool LogModuleConfig::isModuleEnabled(const QString &tag) const
{
    if (values_[logAll]) return true;
    static const struct {
        const char *tag;
        Switch s;
    } tags[] = {{"Shifter", logShifter}, {"FDC", logFDC},         {"MFP", logMFP},   {"YM", logYM},
                {"ACIA", logACIA},       {"DMA", logDMA},         {"MMU", logMMU},   {"CPU", logCPU},
                {"Blitter", logBlitter}, {"IKBD", logIKBD},       {"HDD", logHDD},   {"Unmapped", logUnmapped},
                {"Debug", logDebug},     {"Trace", logDebug}};
    for (const auto &t : tags)
        if (tag == QLatin1String(t.tag)) return values_[t.s];
    return true;
}

LogBufferReader &LogBufferReader::shared()
{
    static LogBufferReader *reader = new LogBufferReader;
    return *reader;
}

LogBufferReader::LogBufferReader()
{
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &LogBufferReader::poll);
    LogModuleConfig::shared().onFilterChange = [this] { applyFilter(); };
}

void LogBufferReader::startPolling()
{
    if (!timer_.isActive()) timer_.start();
}

void LogBufferReader::stopPolling() { timer_.stop(); }

void LogBufferReader::poll()
{
    std::uint64_t v = atarist_log_version();
    if (v == lastVersion_) return;
    // The counter was read before the fetch, so a line logged in between moves it past
    // lastVersion_ and the next poll fetches again.
    lastVersion_ = version_ = v;
    refresh();
}

QString LogBufferReader::moduleTag(const QString &line)
{
    // A tag opens the line or follows the core's "hh:mm:ss " stamp.
    auto isStamp = [&line] {
        if (line.size() < 10) return false;
        for (int i : {0, 1, 3, 4, 6, 7})
            if (!line[i].isDigit()) return false;
        return line[2] == ':' && line[5] == ':' && line[8] == ' ';
    };
    // In "12:34:56 [FDC] seek" the bracket opens at 9 and closes at 13, so mid(10, 3) gives "FDC".
    int open = -1;
    if (line.startsWith('['))
        open = 0;
    else if (isStamp() && line[9] == '[')
        open = 9;
    if (open < 0) return {};
    int close = line.indexOf(']', open + 1);
    if (close < 0) return {};
    return line.mid(open + 1, close - open - 1);
}

bool LogBufferReader::isVisible(const QString &line) const
{
    const LogModuleConfig &config = LogModuleConfig::shared();
    if (config.value(LogModuleConfig::logAll)) return true;
    QString tag = moduleTag(line);
    return tag.isNull() || config.isModuleEnabled(tag);
}

void LogBufferReader::refresh()
{
    assertMainThread();
    std::uint64_t first = 0, next = 0;
    std::size_t count = 0;
    char *text = atarist_log_get_lines_since(next_, &first, &next, &count);
    totalLineCount_ = qint64(atarist_log_line_count());

    int dropped = 0;
    // Entries numbered below first have left the ring. Only visible lines count as dropped, since
    // the panel holds no others.
    while (!lines_.empty() && lines_.front().seq < first) {
        if (lines_.front().visible) dropped++;
        lines_.pop_front();
    }
    QStringList added;
    // The text holds count strings back to back, each ended by a zero byte. With next 50 and count
    // 3 they are numbered 47, 48 and 49. The pieces of one entry share its number and so leave
    // together.
    std::uint64_t seq = next - count;
    const char *p = text;
    for (std::size_t i = 0; i < count; i++, seq++) {
        std::size_t n = std::strlen(p);
        // An entry with line breaks shows as several lines, each filtered alone.
        const QStringList pieces = QString::fromUtf8(p, qsizetype(n)).split('\n');
        for (const QString &piece : pieces) {
            bool visible = isVisible(piece);
            lines_.push_back({seq, piece, visible});
            if (visible) added.push_back(piece);
        }
        p += n + 1;
    }
    std::free(text);
    next_ = next;
    filteredLineCount_ += added.size() - dropped;
    if (dropped || !added.isEmpty()) emit linesAppended(dropped, added);
    emit countsChanged();
}

void LogBufferReader::applyFilter()
{
    qint64 visible = 0;
    for (Line &l : lines_) {
        l.visible = isVisible(l.text);
        if (l.visible) visible++;
    }
    filteredLineCount_ = visible;
    emit linesReset();
    emit countsChanged();
}

void LogBufferReader::clear()
{
    assertMainThread();
    atarist_log_clear();
    lastVersion_ = version_ = atarist_log_version();
    // Lines logged by the emulation thread since the clear come with the next fetch.
    std::uint64_t end = 0;
    std::size_t count = 0;
    // Called for its first number alone, which becomes next_; the returned text is freed unread.
    std::free(atarist_log_get_lines_since(~std::uint64_t(0), &next_, &end, &count));
    lines_.clear();
    filteredLineCount_ = 0;
    totalLineCount_ = 0;
    emit linesReset();
    emit countsChanged();
}

QStringList LogBufferReader::visibleLines() const
{
    QStringList out;
    out.reserve(qsizetype(filteredLineCount_));
    for (const Line &l : lines_)
        if (l.visible) out.push_back(l.text);
    return out;
}

QStringList LogBufferReader::allLines() const
{
    QStringList out;
    out.reserve(qsizetype(lines_.size()));
    for (const Line &l : lines_) out.push_back(l.text);
    return out;
}

QString LogBufferReader::filteredLogText() const { return visibleLines().join('\n'); }

} // namespace zelvor::ui
