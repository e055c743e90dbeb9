// Every stored setting of the application, its key and its default, in one
// table. Values come from QSettings; a missing key, a value of the wrong type
// or one out of range reads as the default, so a settings file from an older
// or damaged run never leaves a setting undefined.
#pragma once

#include <QString>
#include <QVariant>

#include <functional>

namespace zelvor::app::settings {

struct BoolSetting {
    const char *key;
    bool fallback;
};

struct IntSetting {
    const char *key;
    int fallback;
    bool (*valid)(int value); // null: any integer
};

struct TextSetting {
    const char *key;
    const char *fallback;
};

namespace detail {
constexpr bool monitorType(int v) { return v >= 0 && v <= 2; }
constexpr bool ramBytes(int v) { return v == 524288 || v == 1048576 || v == 2621440 || v == 4194304; }
constexpr bool busErrorMode(int v) { return v == 2; }
constexpr bool hostKeyCode(int v) { return v >= 0 && v <= 65535; }
} // namespace detail

// Machine and preferences.
inline constexpr IntSetting kMonitorType{"MonitorType", 0, detail::monitorType};
inline constexpr BoolSetting kAutostart{"Autostart", true};
inline constexpr BoolSetting kAudioEnabled{"AudioEnabled", true};
inline constexpr BoolSetting kSkipBootSector{"SkipBootSector", true};
// On: the ST pointer sits under the host pointer from the first start.
inline constexpr BoolSetting kMouseSync{"MouseSync", true};
inline constexpr BoolSetting kHDDEnabled{"HDDEnabled", true};
inline constexpr BoolSetting kACSIEnabled{"ACSIEnabled", false};
inline constexpr IntSetting kRAMSize{"RAMSize", 1048576, detail::ramBytes};
inline constexpr BoolSetting kBlitterEnabled{"BlitterEnabled", true};
inline constexpr BoolSetting kExtendedBusErrors{"ExtendedBusErrors", false};
inline constexpr BoolSetting kSpectrum512{"Spectrum512", true};
// Only a stored 2 selects the second mode; anything else is mode 1.
inline constexpr IntSetting kBusErrorMode{"BusErrorMode", 1, detail::busErrorMode};
inline constexpr BoolSetting kSlowFDC{"SlowFDC", true};
inline constexpr BoolSetting kHDDDriverDisabled{"KorvaldenHDDDriverDisabled", false};
inline constexpr IntSetting kJoystickKeys[5] = {
    {"JoystickKeyUp", 126, detail::hostKeyCode},   {"JoystickKeyDown", 125, detail::hostKeyCode},
    {"JoystickKeyLeft", 123, detail::hostKeyCode}, {"JoystickKeyRight", 124, detail::hostKeyCode},
    {"JoystickKeyFire", 0, detail::hostKeyCode},
};
inline constexpr BoolSetting kSharedFolderEnabled{"SharedFolderEnabled", false};
// The screen's picture grows only by whole steps instead of filling the window.
inline constexpr BoolSetting kPictureWholeStepsOnly{"PictureWholeStepsOnly", false};

// Media, remembered as absolute paths.
inline constexpr const char *kTOSBookmark = "LastTOSBookmark";
inline constexpr const char *kDiskABookmark = "LastDiskABookmark";
inline constexpr const char *kDiskBBookmark = "LastDiskBBookmark";
inline constexpr const char *kCartridgeBookmark = "LastCartridgeBookmark";
inline constexpr const char *kACSIBookmark = "LastACSIBookmark";
inline constexpr const char *kSharedFolderBookmark = "SharedFolderBookmark";
inline constexpr const char *kHDDCBookmark = "LastHDDCBookmark"; // kept for older files; unused
inline constexpr const char *kHDDDBookmark = "LastHDDDBookmark"; // kept for older files; unused

// The folder each kind of file panel opens in: where the file last chosen
// for that purpose lies.
inline constexpr TextSetting kTOSFolder{"LastTOSFolder", ""};
inline constexpr TextSetting kFloppyFolder{"LastFloppyFolder", ""};
inline constexpr TextSetting kCartridgeFolder{"LastCartridgeFolder", ""};
inline constexpr TextSetting kHardDiskFolder{"LastHardDiskFolder", ""};
inline constexpr TextSetting kSharedFolderParent{"LastSharedFolderParent", ""};
inline constexpr TextSetting kLogFolder{"LastLogFolder", ""};

// Window and update check.
inline constexpr TextSetting kWindowFrame{"KorvaldenWindowFrame", ""};
inline constexpr TextSetting kUpdateManifestURL{"UpdateManifestURL", "https://updates.korvalden.org/version.json"};

bool contains(const char *key);
bool read(const BoolSetting &s);
int read(const IntSetting &s);
QString read(const TextSetting &s);
void write(const BoolSetting &s, bool value);
void write(const IntSetting &s, int value);
void write(const TextSetting &s, const QString &value);

// Bookmarks: the stored path, or empty when there is none.
QString readPath(const char *key);
// Every write reaches the file at once; false (and the store's problem told)
// when the store could not keep it.
bool writePath(const char *key, const QString &path);
void remove(const char *key);
bool sync();

// Values outside the table above, such as the frames of the tool windows,
// kept by name; setValue is false when the store could not keep it.
QVariant value(const QString &key);
bool setValue(const QString &key, const QVariant &value);

// Why the settings cannot be kept ("the settings file ... is a folder"), as
// the last write found; empty while they can.
QString storeProblem();
// tell is called once, at the first write that finds the store unable to
// keep it, with storeProblem's text; not again before the next look of
// keepUnreadableFile.
void onStoreProblem(std::function<void(const QString &why)> tell);
// The store reads, writes and replaces only a regular file, or makes one: a
// named pipe, folder or device in its place (or at the end of a link) is
// left alone, and the defaults and this session's choices are used. A file
// that cannot be read as settings is copied beside itself (".unreadable",
// then a number) before anything writes over it. Whichever read comes first
// looks; at start-up, this gives the line that says what it found (empty
// when all is well) and, when nothing is waiting, looks at the file again.
QString keepUnreadableFile();

} // namespace zelvor::app::settings
