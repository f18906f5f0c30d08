#include "desktop/platform/locale_time_format.h"

#include <QDate>
#include <QTime>
#include <utility>
#include <vector>

namespace vk {
namespace {

// One piece of a Qt date or time pattern: a field (a run of one ASCII letter, such as "dddd"
// or "mm") or literal text (a quoted part or any other character), kept as written so the
// pieces join back into a valid pattern.
struct Piece {
  QString text;
  QChar field;  // the field's letter; null for literal text
};

bool isFieldLetter(QChar c) {
  return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
         (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

std::vector<Piece> piecesOf(const QString& pattern) {
  std::vector<Piece> pieces;
  qsizetype i = 0;
  while (i < pattern.size()) {
    const QChar c = pattern.at(i);
    qsizetype end = i + 1;
    if (c == QLatin1Char('\'')) {
      // Up to the closing quote; "''" inside is a quote character, not the end.
      while (end < pattern.size()) {
        if (pattern.at(end) == QLatin1Char('\'')) {
          if (end + 1 < pattern.size() && pattern.at(end + 1) == QLatin1Char('\'')) {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      pieces.push_back({pattern.mid(i, end - i), QChar()});
    } else if (isFieldLetter(c)) {
      while (end < pattern.size() && pattern.at(end) == c) ++end;
      pieces.push_back({pattern.mid(i, end - i), c});
    } else {
      pieces.push_back({QString(c), QChar()});
    }
    i = end;
  }
  return pieces;
}

QString joined(const std::vector<Piece>& pieces) {
  QString pattern;
  for (const Piece& piece : pieces) pattern += piece.text;
  return pattern.trimmed();
}

// A literal that only separates a field from the one before it: blanks and commas (also the
// Arabic and the ideographic comma).
bool isSeparator(const Piece& piece) {
  if (!piece.field.isNull()) return false;
  for (const QChar c : piece.text) {
    if (!c.isSpace() && c != QLatin1Char(',') && c != QChar(0x060C) && c != QChar(0x3001)) {
      return false;
    }
  }
  return true;
}

// Removes the field at `at` with the literal text that ties it to its neighbour: the
// separators before it when a field precedes it, else every literal up to the next field
// (a leading weekday takes its own suffix with it, such as Thai "ที่").
void removeField(std::vector<Piece>& pieces, std::size_t at,
                 bool (*tied)(const Piece&) = isSeparator) {
  std::size_t first = at;
  std::size_t last = at + 1;
  bool fieldBefore = false;
  for (std::size_t i = 0; i < at; ++i) fieldBefore = fieldBefore || !pieces[i].field.isNull();
  if (fieldBefore) {
    while (first > 0 && tied(pieces[first - 1])) --first;
  } else {
    while (last < pieces.size() && pieces[last].field.isNull()) ++last;
  }
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(first),
               pieces.begin() + static_cast<std::ptrdiff_t>(last));
}

bool isLiteral(const Piece& piece) { return piece.field.isNull(); }

}  // namespace

LocaleTimeFormat::LocaleTimeFormat(QLocale locale)
    : m_locale(std::move(locale)),
      m_datePattern(mediumDatePattern(m_locale)),
      m_timePattern(shortTimePattern(m_locale)) {}

std::string LocaleTimeFormat::dateAndTime(const LocalMoment& moment) const {
  const QDate date(moment.year, moment.month, moment.day);
  const QTime time(moment.hour, moment.minute);
  return (m_locale.toString(date, m_datePattern) + QStringLiteral(", ") +
          m_locale.toString(time, m_timePattern))
      .toStdString();
}

std::string LocaleTimeFormat::timeOfDay(const LocalMoment& moment) const {
  return m_locale.toString(QTime(moment.hour, moment.minute), m_timePattern).toStdString();
}

QString LocaleTimeFormat::mediumDatePattern(const QLocale& locale) {
  std::vector<Piece> pieces = piecesOf(locale.dateFormat(QLocale::LongFormat));
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].field == QLatin1Char('d') && pieces[i].text.size() >= 3) {
      removeField(pieces, i);
      break;
    }
  }
  for (Piece& piece : pieces) {
    if (piece.field == QLatin1Char('M') && piece.text.size() == 4) piece.text.chop(1);
  }
  const QString pattern = joined(pieces);
  return pattern.isEmpty() ? locale.dateFormat(QLocale::ShortFormat) : pattern;
}

QString LocaleTimeFormat::shortTimePattern(const QLocale& locale) {
  std::vector<Piece> pieces = piecesOf(locale.timeFormat(QLocale::ShortFormat));
  // Seconds go with whatever sits between them and the minutes (":", "."), milliseconds too.
  for (std::size_t i = pieces.size(); i-- > 0;) {
    if (i < pieces.size() &&
        (pieces[i].field == QLatin1Char('s') || pieces[i].field == QLatin1Char('z'))) {
      removeField(pieces, i, isLiteral);
    }
  }
  const QString pattern = joined(pieces);
  return pattern.isEmpty() ? QStringLiteral("HH:mm") : pattern;
}

}  // namespace vk
