// The "Traffic" tab: the monitor's frames in a table with a filter (unit, function, errors
// only), Pause, Clear and Save… (CSV, or pcap for Wireshark). Its controls are made the first
// time the tab is shown: most runs of the program never look at it.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;

namespace tarvolin {

class TrafficLog;
class TrafficModel;

// Writes the capture to path: pcapng (capture_files.h) when the name ends in ".pcapng" or
// ".pcap", CSV otherwise. Written beside and renamed over path, so no partial file is left under the name.
// The error text on false.
bool saveCapture(const TrafficLog& log, const QString& path, QString& error);

class TrafficPage : public QWidget {
    Q_OBJECT

public:
    // ownWindow: the page is a window of its own beside the main window, rather than its tab;
    // the tab's page has the button that opens one (openInWindow).
    TrafficPage(TrafficLog& log, QWidget* parent = nullptr, bool ownWindow = false);

    // Makes the controls now rather than when first shown.
    void ensureBuilt();
    TrafficModel* model() const { return model_; }
    // Takes in what the monitor has added; the page does it itself four times a second while
    // it is shown.
    void refresh();
    void saveClick();

    // The tab's page only: "Listen" (checked while the window listens to the line) and the gap
    // tolerance it splits frames with, added to 3.5 characters for a USB adapter's latency.
    QPushButton* listenButton() const { return listen_; }
    uint32_t listenToleranceMs() const;

signals:
    // "In a window" was pressed on the tab's page.
    void openInWindow();
    // "Listen" was pressed: on starts listening, off stops it.
    void listenClicked(bool on);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyFilter();

    TrafficLog& log_;
    const bool ownWindow_;
    TrafficModel* model_ = nullptr;
    QLineEdit* unit_ = nullptr;
    QComboBox* function_ = nullptr;
    QCheckBox* errorsOnly_ = nullptr;
    QPushButton* pause_ = nullptr;
    QPushButton* listen_ = nullptr;
    QSpinBox* tolerance_ = nullptr;
    QTableView* view_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace tarvolin
