#pragma once

#include "setup/WizardPresenter.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace brimvale {

// Program texts with **bold** and *italic* spans as styled text, for QML as the singleton "Styled".
class StyledText : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Styled)
    QML_SINGLETON

public:
    explicit StyledText(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE QString text(const QString& text) const { return WizardPresenter::styledText(text); }
};

} // namespace brimvale
