#include "LogEdit.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextOption>

CLogEdit::CLogEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    // A long line (a transport's cause, a path) wraps at the edge instead of running past it.
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void CLogEdit::AppendLine(const QString& text)
{
    setUpdatesEnabled(false);
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // A "\r\n" of the system's texts is one line break.
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    cursor.insertText(lines + QLatin1Char('\n'));
    setTextCursor(cursor);
    setUpdatesEnabled(true);
    ensureCursorVisible();
}
