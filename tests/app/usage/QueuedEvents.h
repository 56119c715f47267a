#pragma once

#include <QJsonObject>
#include <QString>

namespace brimvale::test {

// One element of "queue.json" as the usage reporter writes it: event `i` of a session, recorded by
// version `app`.
inline QJsonObject queuedEvent(const QString& session, int i, const QString& app = QStringLiteral("1.4.1")) {
    return QJsonObject{{"common", QJsonObject{{"app", app}}},
                       {"session", session},
                       {"event", QJsonObject{{"i", i},
                                             {"day", "2027-03-09"},
                                             {"hour", 8},
                                             {"name", "search_used"},
                                             {"props", QJsonObject{}}}}};
}

} // namespace brimvale::test
