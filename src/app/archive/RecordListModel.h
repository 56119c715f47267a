#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <vector>

namespace brimvale {

// The part of every record list that QML sees: rows with named roles and a count.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The count in the user's decimal style ("1,234").
    Q_PROPERTY(QString countText READ countText NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;
    virtual int count() const = 0;
    QString countText() const;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : count(); }
    // A row's value of a role, by the role's name (for tests and presenters).
    Q_INVOKABLE QVariant get(int row, const QString& role) const;
    // A view's row was pressed; what that does is the owner's to say (through `activated`).
    Q_INVOKABLE void activate(int row) {
        if (row >= 0 && row < count())
            emit activated(row);
    }

signals:
    void countChanged();
    void activated(int row);
};

// A list of plain records shown by QML, each role a function of the record. The owner replaces the
// whole list or appends to it; views are told with the matching model signals.
template <typename Record> class RecordList final : public RecordListModel {
public:
    struct Role {
        QByteArray name;
        std::function<QVariant(const Record&)> value;
    };

    explicit RecordList(std::vector<Role> roles, QObject* parent = nullptr)
        : RecordListModel(parent), m_roles(std::move(roles)) {}

    int count() const override { return static_cast<int>(m_records.size()); }
    const std::vector<Record>& records() const { return m_records; }

    void setRecords(std::vector<Record> records) {
        const bool sizeChanged = records.size() != m_records.size();
        beginResetModel();
        m_records = std::move(records);
        endResetModel();
        if (sizeChanged)
            emit countChanged();
    }

    void append(std::vector<Record> records) {
        if (records.empty())
            return;
        const int first = count();
        beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
        m_records.insert(m_records.end(), std::make_move_iterator(records.begin()),
                         std::make_move_iterator(records.end()));
        endInsertRows();
        emit countChanged();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const int roleIndex = role - Qt::UserRole;
        if (!index.isValid() || index.row() >= count() || roleIndex < 0 ||
            roleIndex >= static_cast<int>(m_roles.size()))
            return {};
        return m_roles[static_cast<std::size_t>(roleIndex)].value(
            m_records[static_cast<std::size_t>(index.row())]);
    }

    QHash<int, QByteArray> roleNames() const override {
        QHash<int, QByteArray> names;
        for (std::size_t i = 0; i < m_roles.size(); ++i)
            names.insert(Qt::UserRole + static_cast<int>(i), m_roles[i].name);
        return names;
    }

private:
    std::vector<Role> m_roles;
    std::vector<Record> m_records;
};

} // namespace brimvale
