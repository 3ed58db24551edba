#pragma once

#include "intake/EventJournal.h"

#include <QByteArray>
#include <QString>

// An event as it leaves this PC: a JSON object with "id" (source:journal id) first, "site" (the setting
// `site_name`, empty when unset), then the journal's own members, the form fields as [name, value] pairs in the
// order received, every text exactly as journaled.
namespace ForwardedEvent {

QByteArray json(const QString& source, const EventRow& row, const QString& site);
// A JSON array of `rows`.
QByteArray jsonArray(const QString& source, const std::vector<EventRow>& rows, const QString& site);
// A JSON string literal of `text`.
QByteArray quotedText(const QString& text);
// The same, appended to `out`.
void appendQuoted(QString& out, const QString& text);

}  // namespace ForwardedEvent
