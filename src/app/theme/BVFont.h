#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// The seven text styles of the application, as the QML singleton "BVFont". Sizes are in layout units
// (one unit per logical pixel), so they are set as pixel sizes. The rounded design uses a rounded
// family from the system's fonts where one is installed, else the system sans-serif.
class BVFont : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(QFont display READ display CONSTANT)
    Q_PROPERTY(QFont title READ title CONSTANT)
    Q_PROPERTY(QFont heading READ heading CONSTANT)
    Q_PROPERTY(QFont body READ body CONSTANT)
    Q_PROPERTY(QFont bodyStrong READ bodyStrong CONSTANT)
    Q_PROPERTY(QFont small READ small CONSTANT)
    Q_PROPERTY(QFont number READ number CONSTANT)

public:
    enum class Role { Display, Title, Heading, Body, BodyStrong, Small, Number };

    struct Spec {
        int size;
        QFont::Weight weight;
        bool rounded;
        bool monospacedDigits;
        bool operator==(const Spec&) const = default;
    };

    explicit BVFont(QObject* parent = nullptr) : QObject(parent) {}

    static Spec fontSpec(Role role);
    // The font of a role, made once and shared for the life of the process.
    static const QFont& font(Role role);
    // A system font of a given size, weight and design, for the sizes the screens state outright.
    static QFont systemFont(int size, QFont::Weight weight, bool rounded);
    // The rounded family in use, or the system sans-serif when none is installed.
    static QString roundedFamily();
    // Whether every digit of a font takes the same width, so that changing numbers don't shift.
    static bool hasEqualWidthDigits(const QFont& font);

    QFont display() const { return font(Role::Display); }
    QFont title() const { return font(Role::Title); }
    QFont heading() const { return font(Role::Heading); }
    QFont body() const { return font(Role::Body); }
    QFont bodyStrong() const { return font(Role::BodyStrong); }
    QFont small() const { return font(Role::Small); }
    QFont number() const { return font(Role::Number); }

    Q_INVOKABLE QFont system(double size, int weight, bool rounded) const;
    // The same with digits of equal width, for numbers that count while they are shown.
    Q_INVOKABLE QFont digits(double size, int weight, bool rounded) const;
};

} // namespace brimvale
