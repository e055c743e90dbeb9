// Glue/Shifter video model: register file and palette, frame geometry per
// monitor, live border detection, per-line rendering, the Spectrum 512
// palette capture with its frame replay, and the double-buffered frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zelvor {

class AtariST;
class MFP68901;
class Scheduler;
namespace videotrace { struct Switches; }

// Geometry of one scan line as the Glue shows it.
struct LineGeometry {
    int ds = 56;       // first display cycle
    int de = 376;      // display end cycle
    int bytes = 160;   // bytes fetched
    std::uint16_t flags = 0;
};

// Line flags shared by the live detector and the replay.
enum : std::uint32_t {
    kLineLeftOpen = 0x01,
    kLineStart60 = 0x02,
    kLineEarlyEnd = 0x04,
    kLineEnd60 = 0x08,
    kLineRightOpen = 0x10,
    kLineTo512 = 0x20,
    kLineNoFetch = 0x800,
    kLineFetchHidden = 0x1000,
    kLineReserved = 0x2000,
    kLineNextEmpty = 0x4000,
    kLineNextEmptyLate = 0x8000,
};

struct GlueEvent {
    std::int32_t time;
    std::uint8_t value;
    std::uint8_t isRes;
};

struct PaletteEvent {
    std::int32_t time;
    std::uint16_t value;
    std::uint8_t index;
    std::uint32_t pc;
};

struct SpecEntry {
    std::int16_t cycle;
    std::uint8_t index;
    std::uint16_t value;
};

struct GlueLine {
    std::int16_t start = -1;
    std::int16_t end = 0;
    std::int16_t fetchShift = 0;
    std::uint32_t flags = 0;
    // The cycles the line is drawn from and to: one before the Glue's marks,
    // but for the end of a line that runs on to cycle 512.
    int drawStart() const { return start > 0 ? start - 1 : start; }
    int drawEnd() const { return end > 0 && end != 512 ? end - 1 : end; }
};

// Pixel with the bytes R, G, B, 255 in memory order.
std::uint32_t stColorToRgba(std::uint16_t color);

class VideoChip {
public:
    static constexpr int kBufferWidth = 832;
    static constexpr int kBufferHeight = 600;
    // Where an 832-wide colour frame puts the 640 x 400 screen inside its
    // borders, at 50 Hz and at 60 Hz alike (the 60 Hz frame is shorter below).
    static constexpr int kScreenLeft = 96;
    static constexpr int kScreenTop = 58;
    static constexpr int kIndexRows = 276;
    static constexpr int kIndexColumns = 416;
    static constexpr int kGlueLines = 315;
    static constexpr int kLiveLines = 313;
    static constexpr std::size_t kMaxGlueEvents = 4096;
    static constexpr std::size_t kMaxPaletteEvents = 16384;
    static constexpr int kMaxSpecEntries = 256;
    static constexpr int kLineStoreBytes = 256;
    // The colour monitor's palette at power-on, also GEM's default.
    static constexpr std::uint16_t kDefaultPalette[16] = {0x777, 0x700, 0x070, 0x770, 0x007, 0x707, 0x077, 0x555,
                                                          0x333, 0x733, 0x373, 0x773, 0x337, 0x737, 0x377, 0x000};

    explicit VideoChip(AtariST *bus);
    ~VideoChip();
    VideoChip(const VideoChip &) = delete;
    VideoChip &operator=(const VideoChip &) = delete;

    void reset();
    void setDisplayWindow();
    void setPaletteEntry(int index, std::uint16_t value);
    std::uint16_t paletteEntry(int index) const { return palette[index & 15]; }
    void writeSync(std::uint8_t value);
    void writeResolution(std::uint8_t value);
    void activateVdiMode();

    void onHBL();
    void onVBL();
    void clockTimerB();
    void setFrameRate(bool at60);

    std::uint8_t readRegister(std::uint32_t addr);
    void writeRegister(std::uint32_t addr, std::uint8_t value);
    // A word write of a palette register ($FF8240-$FF825E), which the bus
    // hands over whole; other addresses are left alone.
    void writePaletteWord(std::uint32_t addr, std::uint16_t value);
    static bool isPaletteAddress(std::uint32_t addr) { return (addr & 0xFFFFFF) - 0xFF8240 < 0x20; }

    const std::uint32_t *getFramebuffer(int *width, int *height);
    bool copyFramebuffer(void *dst, std::size_t len, int *width, int *height);
    bool takeFrameReady() { return frameReady.exchange(0) != 0; }
    int refreshRate() const;
    // GEM's screen within the frame handed out now: the 640 x 400 area inside
    // the borders of a colour frame, the whole frame otherwise. Any thread.
    struct ScreenArea {
        int frameWidth, frameHeight;
        int left, top, width, height;
    };
    ScreenArea screenArea() const;

    LineGeometry lineGeometry() const;
    int lineBytes(int line) const;
    void replayGlue();
    void replayFrame();
    void alignPaletteEvents();
    void writeScreenshot();

    // Read-only views for tests and inspectors.
    const GlueLine &glueLine(int line) const { return glueLines[line]; }
    const std::vector<GlueEvent> &glueLog() const { return glueEvents; }
    const std::vector<PaletteEvent> &paletteLog() const { return paletteEvents; }
    const LineGeometry &liveLine(int line) const { return liveTable[line]; }
    const std::uint8_t *indexRow(int row) const { return indexImage.data() + std::size_t(row) * kIndexColumns; }

    // links
    AtariST *bus;
    MFP68901 *mfp = nullptr;
    Scheduler *scheduler = nullptr;

    std::uint32_t base = 0;
    std::uint8_t res = 0;
    std::uint8_t sync = 1;
    std::uint16_t palette[16] = {};
    std::uint16_t lineStartPalette[16] = {};

    bool spec512 = true;
    int paletteWrites = 0;
    // Read by the UI thread for the picture size.
    std::atomic<bool> frame60{false};
    int lineStart = 56;
    int lineFirst = 8;
    int palDelay = 25;
    int vcDelay = 4;
    bool busAlign = true;
    bool glueRender = true;
    bool timerBPos = true;
    bool glueTrace = false;

    // vertical line table
    int topOpenFrom = 0;
    int dispStart = 63;
    int dispEnd = 262;
    int botStart = 263;
    int blankStart = 308;
    int blankEnd = 312;
    int linesPerFrame = 313;

    int frameScanline = 0;
    int displayLine = 0;
    bool blankLine = false;
    std::uint64_t frameCounter = 0;

    // live border detection, per frame
    bool overscanTop = false, overscanBottom = false, overscanLeft = false, overscanRight = false;
    int last60to50Line = -1, last50to60Line = -1;
    std::uint64_t last60to50Frame = ~std::uint64_t(0), last50to60Frame = ~std::uint64_t(0);
    int count60to50 = 0, count50to60 = 0;

    // live border detection, per line
    bool lineStartedAt60 = false;
    bool leftOpen = false;
    int leftExtra = 0;
    bool rightOpen = false;
    int rightExtra = 0;
    bool earlyEnd = false;
    bool rightPending = false;
    bool quickMedLow = false;
    int hiSwitchCycle = -1;
    int medSwitchCycle = -1;
    bool leftNextLine = false;
    int hiSwitchLine = -1, hiReturnLine = -1, hiReturnCycle = -1;

    std::uint8_t detectRes = 0;
    LineGeometry current;
    LineGeometry liveTable[kLiveLines];
    int trickLines = 0;

    // capture and replay
    int captureCount = 0;
    bool spec512Active = false;
    std::uint16_t frameStartPalette[16] = {};
    // The screen base as latched at the VBL: the whole frame and its video
    // counter come from it, whatever the base register holds meanwhile.
    std::uint32_t frameBase = 0;
    std::uint32_t fetchOffset = 0;
    int glueStart = 63, glueEnd = 263, blankLines = 0;
    std::uint32_t verticalFlags = 0;
    bool trick = false;
    std::uint8_t frameStartRes = 0;
    bool frameStart50 = true;
    // last values entered in the Glue log (resolution, sync bit 1)
    std::uint8_t lastLoggedRes = 0;
    std::uint8_t lastLoggedSync = 2;

private:
    // Resolution, sync and palette as the monitor powers on, and the
    // detector's and the Glue log's view of them.
    void powerOnRegisters();
    void zeroBuffers();
    void clearLineState();
    void openLeftBorder();
    int lineLength() const;
    int lineCycle() const;
    void snapshotLine();
    void sortGlueEvents();
    void loadLineTable(int column);
    // Line table, line timing and the scheduler's rate for a colour frame.
    void applyFrameRate(bool at60);
    void outputSize(int *width, int *height) const;
    void setOutput(int width, int height);
    int writeCycle() const;
    int frameTime() const;
    void alignToBusSlot();
    void logGlueEvent(std::uint8_t value, bool isRes);
    void capturePalette(int index, std::uint16_t value);
    void paletteWritten(int index);
    std::uint8_t readVideoCounter(std::uint32_t addr);
    std::uint16_t ramWord(std::uint32_t addr) const;

    void captureLine(int row, const LineGeometry &g);
    void renderIndexLine(int row);
    void emitRow(int row, const std::uint8_t *index, const std::uint32_t *colours, std::uint64_t stamp = 0,
                 std::uint64_t colourStamp = 0);
    void forgetRow(int row);
    void forgetRows();
    int backSlot() const { return back == buffers.data() ? 0 : 1; }
    void renderScanline();
    void fillRows(int first, int last, std::uint32_t color);

    void startGlueLine(int line, int mode);
    void applyGlueEvent(int line, int c, bool isRes, int mode);
    void verticalRules(int line, int c, int mode);
    // Shapes the lines from line to last with the logged events up to them;
    // line, event and the resolution and sync they leave carry the walk on.
    void advanceGlue(int &line, int last, std::size_t &event, int &glueRes, bool &at50);
    void resetGlueLines();

    // frame buffers (one allocation for both) and the colour-index image
    std::mutex frameMutex;
    std::vector<std::uint32_t> buffers;
    std::uint32_t *front = nullptr;
    std::uint32_t *back = nullptr;
    std::atomic<std::uint8_t> frameReady{0};
    std::atomic<int> outWidth{832};
    std::atomic<int> outHeight{552};
    std::atomic<std::uint8_t> outRes{0}; // res as the UI thread may read it
    std::vector<std::uint8_t> indexImage;
    // What each row pair of the two buffers last received from a row of
    // colour indices in one palette: a row that comes again unchanged (the
    // common case, frame after frame) is not written again. A memo counts
    // only while its generation is its buffer's; every other writer of a
    // buffer moves the buffer to a new generation.
    struct RowMemo {
        std::uint32_t generation = 0;
        // The stamps of the index row and of the palette's pixels it was
        // drawn from (0: from elsewhere).
        std::uint64_t stamp = 0;
        std::uint64_t colourStamp = 0;
        std::uint32_t colours[16] = {};
        std::uint8_t index[kIndexColumns] = {};
    };
    std::vector<RowMemo> rowMemo;
    std::uint32_t rowGeneration[2] = {1, 1};
    // The same for the monochrome lines of each buffer: the screen bytes and
    // the two colours a line was drawn from. Every writer of a buffer but the
    // monochrome line moves the buffer's monochrome generation on.
    struct MonoMemo {
        std::uint32_t generation = 0;
        std::uint32_t set = 0, clear = 0;
        std::uint8_t bytes[80] = {};
    };
    static constexpr int kMonoLines = 400;
    std::vector<MonoMemo> monoMemo;
    std::uint32_t monoGeneration[2] = {1, 1};
    // What each index row was last made from: the screen bytes of the plain
    // low-resolution path, or the blank of a border row. A row made again
    // from the same keeps its indices and its stamp; every other write of a
    // row takes a new stamp, so an unchanged stamp stands for unchanged
    // indices.
    enum class Source : std::uint8_t { Other, Plain, Blank };
    struct SourceMemo {
        Source kind = Source::Other;
        std::uint64_t stamp = 0;
        std::uint8_t bytes[160] = {};
    };
    std::vector<SourceMemo> sourceMemo;
    std::uint64_t indexStamp = 0;
    void restamp(SourceMemo &memo, Source kind)
    {
        memo.kind = kind;
        memo.stamp = ++indexStamp;
    }
    void forgetSources();
    // The palette as pixels, made again (with a new stamp) only after the
    // palette changed.
    const std::uint32_t *paletteColours();
    std::uint16_t colourKey[16] = {};
    std::uint32_t colourCache[16] = {};
    std::uint64_t colourStamp = 0;

    // logs
    std::vector<GlueEvent> glueEvents;
    std::vector<PaletteEvent> paletteEvents;
    std::vector<PaletteEvent> sortScratch;
    std::vector<GlueEvent> glueScratch;
    int vdiFrames = 0;
    int renderLogFrames = 0;
    // The monochrome pixels of each screen byte for the two colours in use.
    std::uint32_t monoPixels[256][8] = {};
    std::uint32_t monoSet = 0, monoClear = 0;
    // incremental replay of the line snapshot
    int snapLine = 0;
    std::size_t snapEvent = 0;
    int snapRes = 0;
    bool snap50 = true;
    SpecEntry specList[kMaxSpecEntries];
    int specCount = 0;
    GlueLine glueLines[kGlueLines];
    // A frame without Glue writes comes out of the replay the same for the
    // same start: its lines are those of the last such frame.
    struct PlainGlue {
        bool valid = false;
        std::uint8_t startRes = 0;
        bool start50 = true;
        bool at60 = false;
        bool trick = false;
        GlueLine lines[kGlueLines];
    };
    PlainGlue plainGlue;
    std::vector<std::uint8_t> lineStore;
    std::uint16_t lineStoreLength[kGlueLines] = {};
    std::uint32_t replayAddress = 0;

    const videotrace::Switches *traces = nullptr;
    bool traceRender = false;
    bool shotDone = false;
};

// VDI mode helpers called through the driver's register window.
void init_linea(AtariST *bus);
void getlinea();

} // namespace zelvor
