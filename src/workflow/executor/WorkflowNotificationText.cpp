/*
 * Makes text fit for a desktop notification in three stages: unwanted code points are dropped,
 * white space is reshaped, then the result is trimmed and cut to length. The order matters,
 * because a removed character can bring white space together and the length must be counted on
 * what is really shown. notificationTitle runs the same cleaning in its single-line form.
 */
#include "workflow/executor/WorkflowNotificationText.h"

#include "text/TextRules.h"

#include <QStringList>

namespace ostrel {

namespace {

// A carriage return falls under the second test, so "a\r\nb" keeps just its line feed, and a lone
// one vanishes without leaving a blank.
bool keepScalar(char32_t u) {
    if (u == U'\t' || u == U'\n') return true;
    if (u < 0x20) return false;
    if (u >= 0x7F && u <= 0x9F) return false;
    if (u >= 0x200B && u <= 0x200F) return false;
    if (u >= 0x202A && u <= 0x202E) return false;
    if (u >= 0x2060 && u <= 0x2064) return false;
    if (u >= 0x2066 && u <= 0x206F) return false;
    return u != 0xFEFF;
}

} // namespace

QString cleanNotificationText(const QString& text, bool singleLine, qsizetype maxLength) {
    QString kept;
    kept.reserve(text.size());
    for (char32_t u : text.toUcs4())
        if (keepScalar(u)) kept.append(QString::fromUcs4(&u, 1));

    QString shaped;
    if (singleLine) {
        QStringList pieces;
        QString piece;
        for (QChar c : kept) {
            if (c.isSpace()) {
                if (!piece.isEmpty()) pieces.append(std::exchange(piece, QString()));
            } else {
                piece.append(c);
            }
        }
        if (!piece.isEmpty()) pieces.append(piece);
        shaped = pieces.join(QLatin1Char(' '));
    } else {
        shaped.reserve(kept.size());
        // Counts line feeds in a row; any other character, even a blank, starts the count again.
        qsizetype feeds = 0;
        for (QChar c : kept) {
            if (c == QLatin1Char('\n')) {
                if (++feeds <= 2) shaped.append(c);
            } else {
                feeds = 0;
                shaped.append(c);
            }
        }
    }

    QString result = trimBlanksAndLineBreaks(shaped);
    if (characterCount(result) > maxLength) {
        // Room is left for the ellipsis: "abc defg" with a limit of 5 is cut to "abc ", trimmed,
        // and becomes "abc…".
        result = trimBlanksAndLineBreaks(firstCharacters(result, std::max<qsizetype>(maxLength - 1, 0)));
        result.append(QChar(0x2026));
    }
    return result;
}

QString notificationTitle(const QString& title) {
    const QString t = cleanNotificationText(title, true, 120);
    if (t.isEmpty()) return QStringLiteral("Ostrel");
    if (t.toLower().startsWith(QLatin1String("ostrel"))) return t;
    return QStringLiteral("Ostrel: ") + t;
}

} // namespace ostrel
