#pragma once

#include <QTranslator>

namespace brimvale {

// The English singular of every text that counts something ("%n chats need attention"): the source
// texts are the plural forms, and Qt asks the installed translators for the form of a count. Installed
// once at start-up (and in the test main), before any text is made; any other language's translator
// installed later takes precedence.
class EnglishPlurals : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }

    // The singular form of a counting source text, or an empty text when it has none here.
    static QString singular(const char* sourceText);
    // Every counting source text known here, for tests.
    static QStringList sourceTexts();

    static void install();
};

} // namespace brimvale
