#pragma once

#include "archive/ArchiveLists.h"
#include "archive/ArchivePresenter.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// A people or group gallery: the chats that match the search as the user types (no index query),
// the header's count and texts, and the empty state.
class GalleryPresenter : public brimvale::ArchivePresenter {
    Q_OBJECT
    QML_ELEMENT
    // "person" or "group".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(brimvale::RecordListModel* items READ items CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY kindChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY kindChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY itemsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY itemsChanged)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY itemsChanged)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY itemsChanged)

public:
    explicit GalleryPresenter(QObject* parent = nullptr);

    // The chats whose name contains the trimmed query (ignoring case, in the user's locale) or whose
    // stored number contains it exactly; all of them for a query of only spaces.
    static std::vector<dunmere::ConversationRecord>
    filter(const std::vector<dunmere::ConversationRecord>& chats, const QString& query);
    // Spaces and tabs (any white space but line breaks) off both ends.
    static QString trimmed(const QString& query);

    struct EmptyState {
        QString title, symbol, description;
        bool operator==(const EmptyState&) const = default;
    };
    static EmptyState emptyState(const QString& query, dunmere::ConversationKind kind);

    QString kind() const;
    void setKind(const QString& kind);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    RecordListModel* items() const { return m_items; }
    QString title() const;
    QString prompt() const;
    QString countText() const;
    QString emptyTitle() const { return emptyState(m_query, m_kind).title; }
    QString emptySymbol() const { return emptyState(m_query, m_kind).symbol; }
    QString emptyDescription() const { return emptyState(m_query, m_kind).description; }
    // Opens a card's chat, remembering this gallery as the way back.
    Q_INVOKABLE void open(const QString& conversationID);

signals:
    void kindChanged();
    void queryChanged();
    void itemsChanged();

protected:
    void follow(ArchiveViewModel& vm) override;
    void update() override;

private:
    dunmere::ConversationKind m_kind = dunmere::ConversationKind::person;
    QString m_query;
    ConversationList* m_items;
};

} // namespace brimvale
