/*
 * Fills a people or group gallery from the view model's conversations and opens the chat of a
 * pressed row. A new kind, a new query or a change of the conversations leads to update(), which
 * takes the list for the current kind, narrows it with filter() and puts the result into m_items.
 * It then emits itemsChanged, on which the count and the empty-state texts are read again. A press
 * travels the other way: the row number is turned into a conversation id through m_items and
 * handed to open().
 */
#include "archive/GalleryPresenter.h"

#include "archive/ArchiveViewModel.h"

#include <QLocale>

namespace brimvale {

using dunmere::ConversationKind;

GalleryPresenter::GalleryPresenter(QObject* parent)
    : ArchivePresenter(parent), m_items(makeConversationList(this)) {
    // activate() checks the row against count() before it emits, so the record is indexed here
    // without a second check.
    connect(m_items, &RecordListModel::activated, this, [this](int row) {
        open(QString::fromStdString(m_items->records()[static_cast<std::size_t>(row)].id));
    });
}

QString GalleryPresenter::trimmed(const QString& query) {
    // QChar::isSpace() is also true for line breaks, so they are excluded by hand. A line break
    // stops the trimming and keeps what lies behind it: "\n Anna " becomes "\n Anna".
    const auto blank = [](QChar c) {
        return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r');
    };
    qsizetype start = 0;
    qsizetype end = query.size();
    while (start < end && blank(query[start]))
        ++start;
    // The end > start bound matters for a query of only blanks: start has already reached end, and
    // the result is empty.
    while (end > start && blank(query[end - 1]))
        --end;
    return query.mid(start, end - start);
}

std::vector<dunmere::ConversationRecord>
GalleryPresenter::filter(const std::vector<dunmere::ConversationRecord>& chats, const QString& query) {
    const QString text = trimmed(query);
    if (text.isEmpty())
        return chats;
    const QLocale locale;
    // Only the name comparison uses the folded text, so " JO " finds "Joanna". Numbers are
    // compared with the unfolded text.
    const QString folded = locale.toLower(text);
    std::vector<dunmere::ConversationRecord> out;
    for (const auto& chat : chats) {
        const bool nameMatches = locale.toLower(QString::fromStdString(chat.displayName)).contains(folded);
        // A chat without a number becomes an empty string here. That cannot contain the non-empty
        // text, so such a chat is found by its name alone.
        const bool numberMatches =
            QString::fromStdString(chat.phoneNumber.value_or(std::string())).contains(text);
        if (nameMatches || numberMatches)
            out.push_back(chat);
    }
    return out;
}

GalleryPresenter::EmptyState GalleryPresenter::emptyState(const QString& query, ConversationKind kind) {
    const bool groups = kind == ConversationKind::group;
    const QString symbol = groups ? QStringLiteral("person.3") : QStringLiteral("person.2");
    if (!query.isEmpty())
        return {tr("No matches"), symbol, tr("Try a different name or number.")};
    return {groups ? tr("No groups yet") : tr("No people yet"), symbol,
            tr("Save from your iPhone to see chats here.")};
}

void GalleryPresenter::follow(ArchiveViewModel& vm) {
    connect(&vm, &ArchiveViewModel::conversationsChanged, this, &GalleryPresenter::update);
}

QString GalleryPresenter::kind() const {
    return QString::fromLatin1(dunmere::toRaw(m_kind).data());
}

void GalleryPresenter::setKind(const QString& kind) {
    // Any string other than "group" selects people.
    const ConversationKind value =
        kind == QLatin1String("group") ? ConversationKind::group : ConversationKind::person;
    if (value == m_kind)
        return;
    // The kind is stored before the signal, so a handler that reads title() or prompt() gets the
    // new texts; the rows follow in update().
    m_kind = value;
    emit kindChanged();
    update();
}

void GalleryPresenter::setQuery(const QString& query) {
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    update();
}

QString GalleryPresenter::title() const {
    return m_kind == ConversationKind::group ? tr("Groups") : tr("People");
}

QString GalleryPresenter::prompt() const {
    return m_kind == ConversationKind::group ? tr("Find a group") : tr("Find a person");
}

QString GalleryPresenter::countText() const {
    return m_items->countText();
}

void GalleryPresenter::open(const QString& conversationID) {
    if (model())
        model()->openConversation(conversationID, model()->sidebarSelectionKey());
}

void GalleryPresenter::update() {
    std::vector<dunmere::ConversationRecord> source;
    if (model())
        source = m_kind == ConversationKind::group ? model()->groupConversations()
                                                   : model()->peopleConversations();
    m_items->setRecords(filter(source, m_query));
    // Sent even if the rows stay the same, because the empty-state texts also depend on the query
    // and the kind.
    emit itemsChanged();
}

} // namespace brimvale
