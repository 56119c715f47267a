/*
 * Formats the row count for the user's locale and finds a value by role name, turning the name
 * into a role number for data().
 */
#include "archive/RecordListModel.h"

#include <QLocale>

namespace brimvale {

QString RecordListModel::countText() const {
    return QLocale().toString(count());
}

QVariant RecordListModel::get(int row, const QString& role) const {
    const QByteArray name = role.toUtf8();
    const auto names = roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.value() == name)
            return data(index(row, 0), it.key());
    // An unknown role name gives an invalid QVariant.
    return {};
}

} // namespace brimvale
