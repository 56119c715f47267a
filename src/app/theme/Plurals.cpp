/*
 * Supplies the singular of counting texts through Qt's translator mechanism. The table of plural
 * and singular pairs is turned into a hash on first use; translate consults it for a count of one
 * and otherwise gives a null text, which makes Qt go on to the next translator and finally to the
 * source text. Qt puts the number in for %n or %Ln afterwards, so "%Ln chats" with a count of one
 * becomes "%Ln chat" and then "1 chat".
 */
#include "theme/Plurals.h"

#include <QCoreApplication>
#include <QHash>
#include <QStringList>

namespace brimvale {

namespace {

// Source text (the plural) and its singular, in the app's own words.
struct Form {
    // The lookup key, which must match the text in the calling code character for character. After
    // a change on one side alone, a count of one shows the plural.
    const char* plural;
    // Must keep the placeholders of the plural, since the number and the %1 argument are filled in
    // after the lookup.
    const char* singular;
};

// The last three texts hold no placeholder, so their count reaches translate through n alone.
// "chats" and "%Ln chats" are separate keys.
constexpr Form kForms[] = {
    {"%n chats need attention", "%n chat needs attention"},
    {"%1 of %Ln chats are safe to delete", "%1 of %Ln chat is safe to delete"},
    {"%Ln chats", "%Ln chat"},
    {"%Ln photos, videos and files from %1.", "%Ln photo, video or file from %1."},
    {"%n files need attention", "%n file needs attention"},
    {"Last check: %n files have problems.", "Last check: %n file has a problem."},
    {"Last check: stopped after %Ln files. Check again to finish.",
     "Last check: stopped after %Ln file. Check again to finish."},
    {"Last check: all %Ln files are fine.", "Last check: the %Ln file is fine."},
    {"%Ln items", "%Ln item"},
    {"%Ln new items saved and checked.", "%Ln new item saved and checked."},
    {"%n files didn't pass the check.", "%n file didn't pass the check."},
    {"%n files couldn't be saved.", "%n file couldn't be saved."},
    {"%n files didn't pass the check. Run the save again before deleting anything from your iPhone.",
     "%n file didn't pass the check. Run the save again before deleting anything from your iPhone."},
    {"%n files couldn't be saved. See Past saves for why.",
     "%n file couldn't be saved. See Past saves for why."},
    {"%Ln new items saved, %1 already saved.", "%Ln new item saved, %1 already saved."},
    {"Paused after %Ln items. The next save continues from there.",
     "Paused after %Ln item. The next save continues from there."},
    {"The last save couldn't copy %n files. See Past saves, fix the cause, and save again before deleting.",
     "The last save couldn't copy %n file. See Past saves, fix the cause, and save again before deleting."},
    {"%Ln files", "%Ln file"},
    {"new items saved", "new item saved"},
    {"chats", "chat"},
    {"chats are safe to delete", "chat is safe to delete"},
};

const QHash<QString, QString>& singulars() {
    // Built once and then only read. If a plural stood in the table twice, the later entry would
    // win.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> forms;
        for (const Form& form : kForms)
            forms.insert(QString::fromUtf8(form.plural), QString::fromUtf8(form.singular));
        return forms;
    }();
    return table;
}

} // namespace

QString EnglishPlurals::singular(const char* sourceText) {
    // A text that isn't in the table gives a null QString, which translate passes on as "no
    // translation here".
    return singulars().value(QString::fromUtf8(sourceText));
}

QStringList EnglishPlurals::sourceTexts() {
    QStringList texts;
    // Reads the array and not the hash, so the texts come in table order.
    for (const Form& form : kForms)
        texts << QString::fromUtf8(form.plural);
    return texts;
}

// The context and the disambiguation are ignored, so a text has the same singular wherever it is
// used. Texts translated without a count arrive with n = -1 and are left alone.
QString EnglishPlurals::translate(const char*, const char* sourceText, const char*, int n) const {
    // English has two forms: one, and every other count (0 included). An empty answer keeps the source.
    if (n != 1 || !sourceText)
        return {};
    return singular(sourceText);
}

void EnglishPlurals::install() {
    // The application object must exist by now: it becomes the parent, which deletes the
    // translator, and installTranslator needs it too. The static keeps repeated calls from
    // creating a second translator.
    static EnglishPlurals* const plurals = new EnglishPlurals(QCoreApplication::instance());
    QCoreApplication::installTranslator(plurals);
}

} // namespace brimvale
