/*
 * Translates symbol names into characters of an icon font. Every query by name goes through one
 * search of a constant table: the main glyph falls back to a question mark for an unknown name,
 * while the badge falls back to an empty text. The characters are private-use code points, so they
 * show the intended icons only when drawn with the family that fontFamily returns. That family is
 * loaded on first use and needs a running QGuiApplication; the name lookups don't.
 */
#include "theme/SymbolTable.h"

#include <QFontDatabase>
#include <array>

namespace brimvale {

namespace {

// One row of the table. The glyphs are single UTF-16 units, enough for the private-use code points
// used here; a code point above 0xFFFF would not fit. A badge of 0 means none, so rows without one
// can leave it out.
struct Entry {
    const char* systemName;
    char16_t glyph;     // Material Icons code point; the icon's own name follows in the comment
    char16_t badge = 0; // a small second glyph at the lower right, or none
};

// The same glyph as the "questionmark.circle" entry, so the result of glyph() doesn't tell whether
// a name is known; contains() does.
constexpr char16_t kMissingGlyph = 0xe8fd; // help_outline

// The size must equal the number of rows. Too small a number doesn't compile, but too large a one
// compiles and leaves rows at the end with a null name, which find and names would then read.
// Different names may share a glyph, as "doc" and "doc.fill" do, where the icon font offers one
// shape for both. The order of the rows matters only to names().
constexpr std::array<Entry, 79> kEntries{{
    {"arrow.counterclockwise", 0xe042},             // replay
    {"arrow.counterclockwise.circle.fill", 0xf053}, // restart_alt
    {"arrow.down.circle", 0xf181},                  // arrow_circle_down
    {"arrow.down.circle.fill", 0xf000},             // download_for_offline
    {"building.2", 0xea40},                         // apartment
    {"cable.connector", 0xefe6},                    // cable
    {"cable.connector.slash", 0xe646},              // power_off
    {"calendar", 0xe935},                           // calendar_today
    {"chart.bar", 0xe26b},                          // bar_chart
    {"checklist", 0xe6b1},                          // checklist
    {"checkmark", 0xe5ca},                          // check
    {"checkmark.circle", 0xe92d},                   // check_circle_outline
    {"checkmark.circle.fill", 0xe86c},              // check_circle
    {"checkmark.seal.fill", 0xef76},                // verified
    {"checkmark.shield", 0xe8e8},                   // verified_user
    {"checkmark.shield.fill", 0xe8e8},              // verified_user
    {"chevron.left", 0xe5cb},                       // chevron_left
    {"clock", 0xe8b5},                              // schedule
    {"clock.arrow.circlepath", 0xe889},             // history
    {"clock.fill", 0xefd6},                         // access_time_filled
    {"doc", 0xe24d},                                // insert_drive_file
    {"doc.fill", 0xe24d},                           // insert_drive_file
    {"doc.text", 0xe873},                           // description
    {"envelope", 0xe158},                           // mail
    {"exclamationmark.circle.fill", 0xe000},        // error
    {"exclamationmark.triangle", 0xf083},           // warning_amber
    {"exclamationmark.triangle.fill", 0xe002},      // warning
    // Drives: the icon font has no disk drive; "storage" (stacked drive bays) reads as one, and the badged
    // forms carry their check mark or warning as a badge.
    {"externaldrive", 0xe1db},                               // storage
    {"externaldrive.badge.checkmark", 0xe1db, 0xe86c},       // storage + check_circle
    {"externaldrive.badge.exclamationmark", 0xe1db, 0xe000}, // storage + error
    {"externaldrive.connected.to.line.below", 0xe1e0},       // usb
    {"externaldrive.fill.badge.minus", 0xe8fb},              // eject
    {"face.smiling", 0xe813},                                // sentiment_satisfied
    {"folder", 0xe2c7},                                      // folder
    {"folder.badge.gearshape", 0xe617},                      // folder_special
    {"folder.fill", 0xe2c7},                                 // folder
    {"gearshape.arrow.triangle.2.circlepath", 0xe8ba},       // settings_backup_restore
    {"hand.raised", 0xe764},                                 // back_hand
    {"hand.raised.fill", 0xe769},                            // front_hand
    {"hand.tap.fill", 0xe913},                               // touch_app
    {"house", 0xe88a},                                       // home
    {"info.circle", 0xe88f},                                 // info_outline
    {"iphone", 0xe325},                                      // phone_iphone
    {"iphone.and.arrow.forward", 0xe0e7},                    // mobile_screen_share
    {"iphone.gen3", 0xe32c},                                 // smartphone
    {"iphone.radiowaves.left.and.right", 0xe62d},            // vibration
    {"key", 0xe0da},                                         // vpn_key
    {"lightbulb", 0xe0f0},                                   // lightbulb
    {"list.bullet.rectangle", 0xe0ee},                       // list_alt
    {"lock", 0xe899},                                        // lock_outline
    {"lock.fill", 0xe897},                                   // lock
    {"lock.iphone", 0xe0dc},                                 // phonelink_lock
    {"lock.open", 0xe898},                                   // lock_open
    {"lock.open.fill", 0xe898},                              // lock_open
    {"lock.shield", 0xe63f},                                 // enhanced_encryption
    {"magnifyingglass", 0xe8b6},                             // search
    {"pause.circle.fill", 0xe1a2},                           // pause_circle
    {"person.2", 0xe7fb},                                    // people
    {"person.3", 0xf233},                                    // groups
    {"photo", 0xe410},                                       // photo
    {"photo.on.rectangle", 0xe3b6},                          // collections
    {"photo.on.rectangle.angled", 0xe413},                   // photo_library
    {"photo.stack", 0xe413},                                 // photo_library
    {"photo.stack.fill", 0xe413},                            // photo_library
    {"play.fill", 0xe037},                                   // play_arrow
    {"questionmark.circle", 0xe8fd},                         // help_outline
    {"sparkles", 0xe65f},                                    // auto_awesome
    {"square.and.arrow.down.on.square", 0xe168},             // move_to_inbox
    {"stethoscope", 0xf109},                                 // medical_services
    {"tablecells", 0xe265},                                  // table_chart
    {"text.bubble", 0xe0b7},                                 // chat
    {"touchid", 0xe90d},                                     // fingerprint
    {"tray", 0xe156},                                        // inbox
    {"video", 0xe04b},                                       // videocam
    {"wand.and.stars", 0xe663},                              // auto_fix_high
    {"waveform", 0xe1b8},                                    // graphic_eq
    {"wrench.and.screwdriver", 0xe869},                      // build
    {"xmark.circle", 0xe888},                                // highlight_off
    {"xmark.circle.fill", 0xe5c9},                           // cancel
}};

// Compares the whole name, case included, so "Clock" is not found and "clock.fill" never falls
// back to "clock". The scan stops at the first match, which means a second row with the same name
// would have no effect. The pointer leads into the constant table and stays valid for the life of
// the process; it is null for an unknown name, which callers must check.
const Entry* find(const QString& systemName) {
    for (const auto& entry : kEntries) {
        if (systemName == QLatin1String(entry.systemName))
            return &entry;
    }
    return nullptr;
}

} // namespace

// Gives exactly one character for any name, an empty one included, so a view always has something
// to draw.
QString SymbolTable::glyph(const QString& systemName) {
    const Entry* entry = find(systemName);
    return QString(QChar(entry ? entry->glyph : kMissingGlyph));
}

QString SymbolTable::badge(const QString& systemName) {
    const Entry* entry = find(systemName);
    // The null check has to come first, as an unknown name has no entry to read. Unknown names and
    // entries without a badge both give an empty text. For "externaldrive.badge.checkmark" the
    // result is 0xe86c, the glyph that "checkmark.circle.fill" has as its main one.
    return entry && entry->badge ? QString(QChar(entry->badge)) : QString();
}

bool SymbolTable::contains(const QString& systemName) {
    return find(systemName) != nullptr;
}

// Builds a new list on each call, in table order, with the names exactly as find expects them.
QStringList SymbolTable::names() {
    QStringList result;
    for (const auto& entry : kEntries)
        result << QString::fromLatin1(entry.systemName);
    return result;
}

// The place where Debian's icon font package puts the file. It is a fixed path, so on a system
// that keeps the font elsewhere loading fails and fontFamily falls back to the name.
QString SymbolTable::fontFile() {
    return QStringLiteral(
        "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf");
}

QString SymbolTable::fontFamily() {
    // Runs once, so the font is registered a single time however many symbols are drawn. A failed
    // attempt is kept as well: a font file that appears later is picked up only after a restart.
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(fontFile());
        // addApplicationFont returns -1 when the file can't be loaded, and then there is no id to
        // ask for families.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        // The family name is taken from the file itself where possible. The fixed name is the
        // fallback and still works if the system's own font setup knows a family called that.
        return families.isEmpty() ? QStringLiteral("Material Icons") : families.front();
    }();
    return family;
}

} // namespace brimvale
