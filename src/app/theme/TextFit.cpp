#include "theme/TextFit.h"

#include <QTextLayout>
#include <QTextOption>
#include <cmath>

namespace brimvale {

int TextFit::lineCount(const QString& text, const QFont& font, double width) {
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    return lines;
}

double TextFit::balancedWidth(const QString& text, const QFont& font, double maxWidth) {
    const int lines = lineCount(text, font, maxWidth);
    if (maxWidth <= 0 || lines <= 1)
        return maxWidth;
    // Narrowing never takes fewer lines, so the widths that keep the count form one range.
    double low = maxWidth / lines;
    double high = maxWidth;
    while (high - low > 1) {
        const double mid = (low + high) / 2;
        if (lineCount(text, font, mid) <= lines)
            high = mid;
        else
            low = mid;
    }
    return std::ceil(high);
}

QString TextFit::elideMiddle(const QString& text, const QFont& font, double width, int maxLines) {
    if (width <= 0 || maxLines < 1 || lineCount(text, font, width) <= maxLines)
        return text;
    const QChar ellipsis(0x2026);
    // A sentence loses whole words from its middle; a text of one long word (a path) loses characters.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype kept = words.size() - 1; kept >= 2; --kept) {
        const qsizetype head = (kept + 1) / 2;
        const QString candidate = QStringList(words.mid(0, head)).join(QLatin1Char(' ')) + QLatin1Char(' ') +
                                  ellipsis + QLatin1Char(' ') +
                                  QStringList(words.mid(words.size() - (kept - head))).join(QLatin1Char(' '));
        if (lineCount(candidate, font, width) <= maxLines)
            return candidate;
    }
    const auto cut = [&](qsizetype kept) {
        const qsizetype head = (kept + 1) / 2;
        const qsizetype tail = kept - head;
        return text.left(head).trimmed() + ellipsis + text.right(tail).trimmed();
    };
    // The most characters kept whose cut still fits: fitting only gets harder as more is kept.
    qsizetype low = 0;
    qsizetype high = text.size() - 1;
    while (low < high) {
        const qsizetype mid = (low + high + 1) / 2;
        if (lineCount(cut(mid), font, width) <= maxLines)
            low = mid;
        else
            high = mid - 1;
    }
    return cut(low);
}

} // namespace brimvale
