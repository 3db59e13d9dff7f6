/*
 * Folds the results of a device's requests into a state and a last error, and words both for
 * display. In this code note() does the writing and the text functions only read. lastErrorText()
 * passes the stored result and code to resultText(), which takes the code's name from
 * exceptionName().
 */
#include "app/pages/device_health.h"

namespace tarvolin {

void DeviceHealth::note(ResultCode result, uint8_t exception) {
    switch (result) {
    case rcCancelled:
        return;
    // Returns before the error is stored, so the last error outlives a later success.
    case rcOk:
        state = State::answering;
        return;
    case rcTimeout:
    case rcSocketError:
        state = State::notAnswering;
        break;
    default:
        state = State::answering;
        break;
    }
    lastError = result;
    // Zeroed for other results, so that no earlier error's code stays beside a new result.
    lastException = result == rcException || result == rcBusy ? exception : 0;
}

QString deviceHealthText(const DeviceHealth& health) {
    switch (health.state) {
    case DeviceHealth::State::notPolled:
        return QStringLiteral("not polled");
    case DeviceHealth::State::answering:
        return QStringLiteral("answering");
    case DeviceHealth::State::notAnswering:
        return QStringLiteral("not answering");
    }
    return {};
}

QString lastErrorText(const DeviceHealth& health) {
    return health.lastError ? resultText(*health.lastError, health.lastException) : QString();
}

QString resultText(ResultCode result, uint8_t exception) {
    QString text = QStringLiteral("%1 (%2)")
                       .arg(QString::fromLatin1(resultName(result)))
                       .arg(resultNumber(result));
    if ((result == rcException || result == rcBusy) && exception != 0) {
        text += QStringLiteral(": %1").arg(exception);
        // Code 7 has no name here, so the text ends at ": 7" with no trailing space.
        if (const char* name = exceptionName(exception); *name)
            text += QLatin1Char(' ') + QString::fromLatin1(name);
    }
    return text;
}

// Never null: resultText() dereferences the name unchecked.
const char* exceptionName(uint8_t code) {
    switch (code) {
    case 1: return "illegal function";
    case 2: return "illegal data address";
    case 3: return "illegal data value";
    case 4: return "server device failure";
    case 5: return "acknowledge";
    case 6: return "server device busy";
    case 8: return "memory parity error";
    case 10: return "gateway path unavailable";
    case 11: return "gateway target device failed to respond";
    default: return "";
    }
}

} // namespace tarvolin
