// A recording double of the host library's two exports.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// (text, addressee) of every APISendAPRSMessage call, in order.
extern QList<QPair<QByteArray, QByteArray>> g_sentToHost;
// Number of APISendBeacon calls.
extern int g_beaconsToHost;
