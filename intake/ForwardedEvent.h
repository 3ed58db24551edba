#pragma once

#include "intake/EventJournal.h"

#include <QByteArray>
#include <QString>

// An event as it leaves this PC: a JSON object with "id" (source:journal id) first, then the journal's own
// members, the form fields as [name, value] pairs in the order received.
namespace ForwardedEvent {

QByteArray json(const QString& source, const EventRow& row);
// A JSON array of `rows`.
QByteArray jsonArray(const QString& source, const std::vector<EventRow>& rows);

}  // namespace ForwardedEvent
