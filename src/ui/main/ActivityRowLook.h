#pragma once

// What the activity log's rows share of their look: their fonts, the heights of their lines, and
// the controls' size and symbols, which the rows draw and the list's buttons over the row under
// the pointer show alike.

#include <QFont>
#include <QString>

namespace ostrel {

// The controls' side, and their symbols at the size and weight the copy buttons have.
inline constexpr int activityButtonSide = 18;
inline constexpr qreal activitySymbolSize = 10;
inline const QString activityCopySymbol = QStringLiteral("doc.on.doc");
inline const QString activityResendSymbol = QStringLiteral("paperplane.fill");

// The fonts of the log's rows and the heights of their first and bytes lines, which every row
// shares.
struct ActivityRowLook {
    ActivityRowLook();
    QFont timeFont;
    QFont nameFont;
    QFont messageFont;
    QFont bytesFont;
    int firstLineHeight = 0;
    int bytesLineHeight = 0;
};

} // namespace ostrel
