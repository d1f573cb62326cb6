/*
 * Neither export reaches a real host: each records its call in a global, copying the strings, and
 * returns 0.
 */
#include "fake_host.h"

#include "host/kvn32_api.h"

QList<QPair<QByteArray, QByteArray>> g_sentToHost;
int g_beaconsToHost = 0;

extern "C" int APISendAPRSMessage(const char *text, const char *addressee) {
    g_sentToHost.append({QByteArray(text), QByteArray(addressee)});
    return 0;
}

extern "C" int APISendBeacon(void) {
    ++g_beaconsToHost;
    return 0;
}
