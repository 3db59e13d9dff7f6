/*
 * Times outermost event deliveries, adding paint work to a running total and keeping the longest
 * one with its description. Deliveries made while another is in progress pass straight through,
 * since the outer timing already contains them; the depth counter tells the two apart.
 */
#include "bench/event_timing.h"

#include <QEvent>
#include <QMetaEnum>

#include "bench/bench_stats.h"

namespace tarvolin::bench {

bool TimedApplication::notify(QObject* receiver, QEvent* event) {
    if (depth_ > 0) {
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        return handled;
    }
    // Taken before the delivery: the event may delete its receiver.
    const QEvent::Type type = event->type();
    const char* receiverClass = receiver->metaObject()->className();
    const QString receiverName = receiver->objectName();
    ++depth_;
    const double t0 = wallUs();
    const bool handled = QApplication::notify(receiver, event);
    const double us = wallUs() - t0;
    --depth_;
    if (type == QEvent::UpdateRequest || type == QEvent::Paint) paintUs_ += us;
    if (us > longest_.us) {
        // valueToKey returns null for a type without an enum name, such as an application's own
        // event number; the number is then shown.
        const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
        longest_.us = us;
        longest_.what = (typeName ? QString::fromLatin1(typeName) : QString::number(int(type))) +
                        QStringLiteral(" to ") + QString::fromLatin1(receiverClass);
        if (!receiverName.isEmpty()) longest_.what += QLatin1Char(' ') + receiverName;
    }
    return handled;
}

} // namespace tarvolin::bench
