/*
 * Keeps a list of devices with their settings and rows, shows the chosen one, and carries edits to
 * the poller and to files. Each device is an entry in devices_ at the same index as its row in the
 * list, with a model for the grid and an id that stays fixed while indexes shift. An edit is
 * checked first, then put into the entry, and from there handed to the model and the poller.
 * Poller signals come back by id and refresh the list row or feed the snapshot panel. Polling and
 * the refresh of ages run between the show and hide events.
 */
#include "app/pages/devices_window.h"

#include "app/controls/file_choice.h"
#include "app/controls/message_box.h"
#include "app/controls/named.h"
#include "app/pages/device_row_dialog.h"
#include "app/pages/device_row_texts.h"
#include "app/pages/device_rows_model.h"
#include "app/pages/snapshot_panel.h"
#include "host/atomic_file.h"
#include "workbench/register_map_file.h"
#include "workbench/row_input.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QTimer>

namespace tarvolin {

namespace {

const char* const workspaceFilter = "Workspaces (*.json);;All files (*)";
const char* const mapFilter = "Register maps (*.csv *.json);;All files (*)";
// Four refreshes a second; each tick asks every device's model to refresh the ages it shows.
constexpr int kAgesRefreshMs = 250;
const QString kAlways = QStringLiteral("always");

// The order must match the header labels given in createControls(). ListColumns comes last and so
// is the column count, 5.
enum ListColumn { ListName, ListUnit, ListPoll, ListHealth, ListError, ListColumns };

// Captions hold characters such as the ellipsis as UTF-8 bytes in a narrow literal, so they are
// decoded with fromUtf8().
QPushButton* button(const char* name, const char* caption, QWidget* parent) {
    auto* b = named(new QPushButton(QString::fromUtf8(caption), parent), name);
    b->setAutoDefault(false);
    return b;
}

// The inverse of gapsFromText(): the special value is shown as the word, a count as its digits, so
// what this writes can be read back when the field is applied.
QString gapsText(int readAcrossGaps) {
    return readAcrossGaps == kReadAcrossAlways ? kAlways : QString::number(readAcrossGaps);
}

// Accepts the word in any case and with blanks around it, or a whole number from 0 to
// kMaxReadAcrossGaps. " Always " gives kReadAcrossAlways and "10" gives 10, while "-1", "ten" and
// an empty text give nullopt.
std::optional<int> gapsFromText(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(kAlways, Qt::CaseInsensitive) == 0) return kReadAcrossAlways;
    bool ok = false;
    const int n = t.toInt(&ok);
    if (!ok || n < 0 || n > kMaxReadAcrossGaps) return std::nullopt;
    return n;
}

// A file the workbench reads, whole, or the reason it is none; the size is looked at before
// anything is read.
std::optional<QByteArray> readFile(const QString& path, qsizetype maxBytes, QString& error) {
    // The error text is set only where nullopt is returned, so callers look at it only then.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    // A file of exactly maxBytes is still read. The message divides in whole numbers, so a limit
    // of 4194304 bytes is told as 4 MiB.
    if (file.size() > maxBytes) {
        error = QStringLiteral("the file is larger than %1 MiB").arg(maxBytes / (1024 * 1024));
        return std::nullopt;
    }
    return file.readAll();
}

} // namespace

DevicesWindow::DevicesWindow(DeviceLink& link, Station station, QWidget* parent)
    : QWidget(parent), link_(link), station_(std::move(station)) {
    setObjectName(QStringLiteral("DevicesWindow"));
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("Devices \u2014 Tarvolin"));
    resize(900, 600);
    // The line comes from station_, since the parameter has been moved from by now. The poller has
    // to exist before showDevice() or any list row needs it.
    poller_ = new DevicePoller(link_, station_.line, this);
    createControls();
    // The signal names a device by id, and the list row is found by searching, because removing a
    // device shifts the indexes after it.
    connect(poller_, &DevicePoller::deviceChanged, this, [this](int id) {
        for (std::size_t i = 0; i < devices_.size(); ++i)
            if (devices_[i].id == id) showListRow(int(i));
    });
    connect(poller_, &DevicePoller::rowsRead, this,
            [this](int id, const std::vector<DeviceRowLogEntry>& reads) {
                // The panel gets the rows' generation along with the reads, the same value the row
                // menu passes with a row number. Without a panel the reads are dropped here.
                for (const Entry& e : devices_)
                    if (e.id == id && station_.snapshots)
                        station_.snapshots->deviceRowsRead(id, e.rows->generation(), reads);
            });
    // Only set up here; showEvent() starts it, so a window that was never shown costs no ticks.
    ages_ = new QTimer(this);
    ages_->setInterval(kAgesRefreshMs);
    connect(ages_, &QTimer::timeout, this, [this] {
        for (const Entry& e : devices_) e.rows->refreshAges();
    });
    // With no device yet this disables the fields and the row buttons, so it has to come after
    // createControls().
    showDevice();
}

DevicesWindow::~DevicesWindow() = default;

void DevicesWindow::createControls() {
    auto* layout = new QVBoxLayout(this);

    auto* files = new QHBoxLayout;
    openWorkspace_ = button("BtOpenWorkspace", "Open workspace\u2026", this);
    saveWorkspace_ = button("BtSaveWorkspace", "Save workspace", this);
    saveWorkspaceAs_ = button("BtSaveWorkspaceAs", "Save workspace as\u2026", this);
    files->addWidget(openWorkspace_);
    files->addWidget(saveWorkspace_);
    files->addWidget(saveWorkspaceAs_);
    files->addStretch(1);
    layout->addLayout(files);

    auto* splitter = named(new QSplitter(Qt::Vertical, this), "DevicesSplitter");
    auto* top = new QWidget(splitter);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* listColumn = new QVBoxLayout;
    list_ = named(new QTableWidget(0, ListColumns, top), "DeviceList");
    // Same order as ListColumn, since cells are filled by those numbers.
    list_->setHorizontalHeaderLabels(
        {QStringLiteral("Device"), QStringLiteral("Unit"), QStringLiteral("Poll (ms)"),
         QStringLiteral("Health"), QStringLiteral("Last error")});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->verticalHeader()->hide();
    list_->horizontalHeader()->setStretchLastSection(true);
    list_->setColumnWidth(ListName, 160);
    list_->setColumnWidth(ListUnit, 40);
    list_->setColumnWidth(ListPoll, 70);
    list_->setColumnWidth(ListHealth, 100);
    listColumn->addWidget(list_, 1);
    auto* deviceButtons = new QHBoxLayout;
    addDevice_ = button("BtAddDevice", "Add device", top);
    removeDevice_ = button("BtRemoveDevice", "Remove device", top);
    deviceButtons->addWidget(addDevice_);
    deviceButtons->addWidget(removeDevice_);
    deviceButtons->addStretch(1);
    listColumn->addLayout(deviceButtons);
    topLayout->addLayout(listColumn, 3);

    auto* settings = new QFormLayout;
    name_ = named(new QLineEdit(top), "ED_DeviceName");
    name_->setMaxLength(kMaxNameLength);
    unit_ = named(new QSpinBox(top), "SE_DeviceUnit");
    // The spin boxes hold unit and poll rate within their limits, which is why applySettings()
    // takes both values without a check of its own.
    unit_->setRange(kMinUnit, kMaxUnit);
    poll_ = named(new QSpinBox(top), "SE_DevicePoll");
    poll_->setRange(kMinPollMs, kMaxPollMs);
    poll_->setSuffix(QStringLiteral(" ms"));
    poll_->setSingleStep(100);
    base_ = named(new QComboBox(top), "CB_DeviceBase");
    // The index is the meaning: 0 is AddressBase::zero and 1 is AddressBase::one, both in
    // showDevice() and in applySettings().
    base_->addItems({QStringLiteral("from 0"), QStringLiteral("from 1")});
    gaps_ = named(new QComboBox(top), "CB_DeviceGaps");
    // Other counts than those offered can be typed. NoInsert keeps typed text out of the list, so
    // a wrong entry never becomes a choice.
    gaps_->setEditable(true);
    gaps_->setInsertPolicy(QComboBox::NoInsert);
    gaps_->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("10"), kAlways});
    gaps_->setToolTip(QStringLiteral("Undefined registers a request may read over: 0 to %1, "
                                     "or always")
                          .arg(kMaxReadAcrossGaps));
    settings->addRow(QStringLiteral("Name"), name_);
    settings->addRow(QStringLiteral("Unit"), unit_);
    settings->addRow(QStringLiteral("Poll every"), poll_);
    settings->addRow(QStringLiteral("Addresses"), base_);
    settings->addRow(QStringLiteral("Read across gaps"), gaps_);
    topLayout->addLayout(settings, 2);

    auto* bottom = new QWidget(splitter);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    grid_ = named(new QTableView(bottom), "DeviceRowsGrid");
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    // These triggers open the cell editor where the model allows editing; a double click outside
    // the value column opens the row dialog instead, through the connection made below.
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(20);
    grid_->horizontalHeader()->setStretchLastSection(true);
    bottomLayout->addWidget(grid_, 1);
    auto* rowButtons = new QHBoxLayout;
    addRow_ = button("BtAddRow", "Add row\u2026", bottom);
    editRow_ = button("BtEditRow", "Edit row\u2026", bottom);
    removeRow_ = button("BtRemoveRow", "Remove row", bottom);
    importRows_ = button("BtImportRows", "Import\u2026", bottom);
    exportRows_ = button("BtExportRows", "Export\u2026", bottom);
    for (QPushButton* b : {addRow_, editRow_, removeRow_, importRows_, exportRows_})
        rowButtons->addWidget(b);
    rowButtons->addStretch(1);
    bottomLayout->addLayout(rowButtons);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    // When the window grows, the extra height goes to the rows in the lower part.
    splitter->setStretchFactor(1, 3);
    // The rows take most of the room: a line holds a few devices, a device many rows.
    splitter->setSizes({150, 450});
    layout->addWidget(splitter, 1);

    state_ = named(new QLabel(this), "DevicesState");
    layout->addWidget(state_);

    connect(openWorkspace_, &QPushButton::clicked, this, &DevicesWindow::BtOpenWorkspaceClick);
    connect(saveWorkspace_, &QPushButton::clicked, this, &DevicesWindow::BtSaveWorkspaceClick);
    connect(saveWorkspaceAs_, &QPushButton::clicked, this,
            &DevicesWindow::BtSaveWorkspaceAsClick);
    connect(addDevice_, &QPushButton::clicked, this, &DevicesWindow::BtAddDeviceClick);
    connect(removeDevice_, &QPushButton::clicked, this, &DevicesWindow::BtRemoveDeviceClick);
    connect(addRow_, &QPushButton::clicked, this, &DevicesWindow::BtAddRowClick);
    connect(editRow_, &QPushButton::clicked, this, &DevicesWindow::BtEditRowClick);
    connect(removeRow_, &QPushButton::clicked, this, &DevicesWindow::BtRemoveRowClick);
    connect(importRows_, &QPushButton::clicked, this, &DevicesWindow::BtImportRowsClick);
    connect(exportRows_, &QPushButton::clicked, this, &DevicesWindow::BtExportRowsClick);
    // Every change of the selection, by mouse, by key or by selectDevice(), leads to showDevice(),
    // which fills the fields and swaps the grid's model.
    connect(list_, &QTableWidget::itemSelectionChanged, this, &DevicesWindow::showDevice);
    connect(name_, &QLineEdit::editingFinished, this, &DevicesWindow::applyName);
    connect(unit_, &QSpinBox::valueChanged, this, &DevicesWindow::applySettings);
    connect(poll_, &QSpinBox::valueChanged, this, &DevicesWindow::applySettings);
    connect(base_, &QComboBox::currentIndexChanged, this, &DevicesWindow::applySettings);
    // The text of the gaps field arrives two ways: editingFinished for what was typed, activated
    // for what was picked from the list. If both come for one change, the second finds nothing
    // different in applySettings() and returns.
    connect(gaps_->lineEdit(), &QLineEdit::editingFinished, this, &DevicesWindow::applySettings);
    connect(gaps_, &QComboBox::activated, this, &DevicesWindow::applySettings);
    connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The value column is left out because a double click there is for typing a value to be
        // written to the device.
        if (index.column() != DeviceRowsModel::ValueColumn) BtEditRowClick();
    });
    addRowMenu();
}

// Offers logging and plotting for the row under the mouse, which need not be the selected one.
void DevicesWindow::addRowMenu() {
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        Entry* e = current();
        // The position is in the viewport's coordinates, as is the mapping to the screen below.
        // Below the last row rowAt() gives -1 and no menu opens.
        const int row = grid_->rowAt(pos.y());
        if (!e || row < 0 || !station_.snapshots) return;
        SnapshotPanel& panel = *station_.snapshots;
        // Taken before the menu opens, so that the row number and the generation belong to the
        // same set of rows.
        const unsigned generation = e->rows->generation();
        QMenu menu(this);
        QAction* log = menu.addAction(QStringLiteral("Log this row"));
        log->setCheckable(true);
        log->setChecked(panel.deviceRowLogged(e->id, generation, row));
        QAction* plot = menu.addAction(QStringLiteral("Plot this row"));
        plot->setCheckable(true);
        plot->setChecked(panel.deviceRowPlotted(e->id, generation, row));
        // A dismissed menu returns null, which equals neither action. A chosen one has already
        // toggled, so isChecked() is the state the user asks for, not the one before the click.
        QAction* chosen = menu.exec(grid_->viewport()->mapToGlobal(pos));
        if (chosen == log) panel.LogDeviceRow(e->id, generation, row, log->isChecked());
        if (chosen == plot) {
            const DeviceRow& r = e->rows->row(row);
            panel.PlotDeviceRow(e->id, generation, row,
                                QStringLiteral("%1 %2 %3")
                                    .arg(e->device.name)
                                    .arg(shownAddress(r.address, e->device.base))
                                    .arg(r.name),
                                plot->isChecked());
        }
    });
}

// Counterpart of hideEvent(): the timer and the poller go on and off together.
void DevicesWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ages_->start();
    poller_->setActive(true);
}

void DevicesWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The devices are polled while their window is open.
    ages_->stop();
    poller_->setActive(false);
}

void DevicesWindow::lineChanged() {
    poller_->wake();
}

void DevicesWindow::say(const QString& text) {
    state_->setText(text);
}

// Called after an edit of devices or rows has been taken. Opening and saving clear the flag;
// unsavedChanges() also looks at whether there is anything to lose.
void DevicesWindow::changed() {
    unsaved_ = true;
}

// ---- Devices ----------------------------------------------------------------------------------

DevicesWindow::Entry* DevicesWindow::current() {
    // The pointer goes into devices_ and is good only until a device is added or removed. Code
    // that waits for a dialog fetches it again afterwards.
    const int index = currentDevice();
    return index < 0 ? nullptr : &devices_[std::size_t(index)];
}

int DevicesWindow::currentDevice() const {
    const QList<QTableWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return -1;
    const int row = selected.front()->row();
    // The list can briefly hold more rows than devices_, because removal shortens devices_ first
    // and the list then signals a changed selection. Such a row counts as none chosen.
    return row < int(devices_.size()) ? row : -1;
}

void DevicesWindow::selectDevice(int index) {
    // Any index outside the list, -1 above all, clears the selection, so callers can pass the
    // result of a calculation on an empty list.
    if (index < 0 || index >= int(devices_.size())) {
        list_->clearSelection();
        return;
    }
    list_->selectRow(index);
}

QString DevicesWindow::uniqueDeviceName() const {
    // Counting starts one above the number of devices and goes up past names in use. With "Device
    // 1" and "Device 3" there, it tries "Device 3", finds it taken and returns "Device 4".
    for (int n = int(devices_.size()) + 1;; ++n) {
        const QString name = QStringLiteral("Device %1").arg(n);
        const bool taken = std::any_of(devices_.begin(), devices_.end(),
                                       [&](const Entry& e) { return e.device.name == name; });
        if (!taken) return name;
    }
}

// Adds the device to devices_, the list and the poller, and returns its index. It neither selects
// it nor marks the workspace as changed, since openWorkspace() uses it for loading as well.
int DevicesWindow::addDevice(WorkbenchDevice device) {
    Entry e;
    // Ids count up and are not started again by clearDevices(), so nothing that still carries an
    // old device's id can hit a new device.
    e.id = nextId_++;
    e.rows = new DeviceRowsModel(this);
    // The model takes base and rows before the device is moved into the entry on the lines that
    // follow.
    e.rows->setBase(device.base);
    e.rows->setRows(device.rows);
    e.device = std::move(device);
    connect(e.rows, &DeviceRowsModel::valueEntered, this,
            [this, id = e.id](int row, const QString& text) { writeValue(id, row, text); });
    devices_.push_back(e);
    const int index = int(devices_.size()) - 1;
    list_->insertRow(index);
    // The cells have to exist before showListRow(), which uses the items without looking for null.
    for (int c = 0; c < ListColumns; ++c) list_->setItem(index, c, new QTableWidgetItem);
    showListRow(index);
    poller_->setDevice(e.id, e.device, e.rows);
    return index;
}

// Takes the devices off the poller before their models go, as the poller was given those models.
// deleteLater() leaves each model alive until control is back in the event loop, by which time the
// grid can have been given another. The caller shows the new state.
void DevicesWindow::clearDevices() {
    for (const Entry& e : devices_) {
        poller_->removeDevice(e.id);
        e.rows->deleteLater();
    }
    devices_.clear();
    list_->setRowCount(0);
}

void DevicesWindow::showListRow(int index) {
    // Also covers a device that is in devices_ but has no list row yet, as happens for a moment
    // inside addDevice().
    if (index < 0 || index >= int(devices_.size()) || index >= list_->rowCount()) return;
    const Entry& e = devices_[std::size_t(index)];
    const DeviceHealth* health = poller_->health(e.id);
    const DeviceHealth none;
    // While the poller has no health for the device, a default DeviceHealth stands in, so the
    // texts need no case of their own.
    const DeviceHealth& h = health ? *health : none;
    list_->item(index, ListName)->setText(e.device.name);
    list_->item(index, ListUnit)->setText(QString::number(e.device.unit));
    list_->item(index, ListPoll)->setText(QString::number(e.device.pollMs));
    list_->item(index, ListHealth)->setText(deviceHealthText(h));
    list_->item(index, ListError)->setText(lastErrorText(h));
}

// Fills the fields from the chosen device, or disables them when there is none. It only reads the
// entry, and is run directly as well where the selection may not signal a change.
void DevicesWindow::showDevice() {
    Entry* e = current();
    // The blockers below silence the widgets themselves, but not the line edit inside gaps_, which
    // is an object of its own. Its editingFinished can come when it loses focus by being disabled,
    // and this flag makes applySettings() ignore it.
    showingDevice_ = true;
    {
        const QSignalBlocker a(name_), b(unit_), c(poll_), d(base_), f(gaps_);
        for (QWidget* w : {static_cast<QWidget*>(name_), static_cast<QWidget*>(unit_),
                           static_cast<QWidget*>(poll_), static_cast<QWidget*>(base_),
                           static_cast<QWidget*>(gaps_), static_cast<QWidget*>(removeDevice_),
                           static_cast<QWidget*>(addRow_), static_cast<QWidget*>(editRow_),
                           static_cast<QWidget*>(removeRow_), static_cast<QWidget*>(importRows_),
                           static_cast<QWidget*>(exportRows_)})
            w->setEnabled(e != nullptr);
        if (e) {
            name_->setText(e->device.name);
            unit_->setValue(e->device.unit);
            poll_->setValue(e->device.pollMs);
            base_->setCurrentIndex(e->device.base == AddressBase::one ? 1 : 0);
            gaps_->setEditText(gapsText(e->device.readAcrossGaps));
        } else {
            name_->clear();
        }
    }
    // The model belongs to the device, so choosing another one swaps it whole. The column widths
    // are set again after that, as they go with the columns of the model shown.
    grid_->setModel(e ? e->rows : nullptr);
    if (e) {
        grid_->setColumnWidth(DeviceRowsModel::NameColumn, 180);
        grid_->setColumnWidth(DeviceRowsModel::AddressColumn, 60);
        grid_->setColumnWidth(DeviceRowsModel::TableColumn, 110);
        grid_->setColumnWidth(DeviceRowsModel::TypeColumn, 70);
        grid_->setColumnWidth(DeviceRowsModel::OrderColumn, 80);
        grid_->setColumnWidth(DeviceRowsModel::ValueColumn, 140);
    }
    showingDevice_ = false;
}

void DevicesWindow::applyName() {
    Entry* e = current();
    if (!e || showingDevice_) return;
    const QString name = name_->text().trimmed();
    // Besides sparing needless work, this lets the search for duplicates below run over all
    // devices: the chosen one cannot match, as its name is known to differ.
    if (name == e->device.name) return;
    QString wrong;
    if (name.isEmpty())
        wrong = QStringLiteral("A device needs a name");
    else if (!isShownText(name))
        wrong = QStringLiteral("A device's name holds no control or invisible character");
    else if (std::any_of(devices_.begin(), devices_.end(),
                         [&](const Entry& other) { return other.device.name == name; }))
        wrong = QStringLiteral("There is a device named %1 already").arg(name);
    if (!wrong.isEmpty()) {
        // The name it had stays.
        name_->setText(e->device.name);
        showStandardError(this, wrong);
        return;
    }
    e->device.name = name;
    // The poller has its own call for a changed device, so it is told of the new name too.
    poller_->setDevice(e->id, e->device, e->rows);
    showListRow(currentDevice());
    changed();
}

void DevicesWindow::applySettings() {
    Entry* e = current();
    if (!e || showingDevice_) return;
    // The only setting here that can be wrong, as free text, so it is read before anything is
    // taken over; a bad one leaves all settings as they were.
    const std::optional<int> gaps = gapsFromText(gaps_->currentText());
    if (!gaps) {
        const QString typed = gaps_->currentText();
        // The typed text is kept for the message, then the field is restored before the box takes
        // the focus, so a second editingFinished does not meet the bad text again.
        gaps_->setEditText(gapsText(e->device.readAcrossGaps));
        showStandardError(this, QStringLiteral("Read across gaps: \"%1\" is neither 0 to %2 nor "
                                               "always")
                                    .arg(typed)
                                    .arg(kMaxReadAcrossGaps));
        return;
    }
    // Works on a copy and compares it whole, so a signal without a real change neither restarts
    // anything at the poller nor marks the workspace as changed.
    WorkbenchDevice d = e->device;
    d.unit = unit_->value();
    d.pollMs = poll_->value();
    d.base = base_->currentIndex() == 1 ? AddressBase::one : AddressBase::zero;
    d.readAcrossGaps = *gaps;
    if (d == e->device) return;
    e->device = d;
    e->rows->setBase(d.base);
    poller_->setDevice(e->id, e->device, e->rows);
    showListRow(currentDevice());
    changed();
}

void DevicesWindow::BtAddDeviceClick() {
    WorkbenchDevice d;
    d.name = uniqueDeviceName();
    const int index = addDevice(std::move(d));
    // Selecting comes before the focus: with the first device the name field is still disabled
    // until showDevice() has run, and a disabled field cannot take the focus.
    selectDevice(index);
    changed();
    name_->setFocus();
    name_->selectAll();
}

void DevicesWindow::BtRemoveDeviceClick() {
    const int index = currentDevice();
    if (index < 0) return;
    Entry& e = devices_[std::size_t(index)];
    // A device without rows goes without a question.
    if (!e.device.rows.empty() &&
        !askQuestion(this, QStringLiteral("Remove %1 and its %2 rows?")
                               .arg(e.device.name)
                               .arg(e.device.rows.size())))
        return;
    // Poller and grid let go of the model before it is handed to deleteLater(), and the entry is
    // erased last, since e refers into devices_.
    poller_->removeDevice(e.id);
    grid_->setModel(nullptr);
    e.rows->deleteLater();
    devices_.erase(devices_.begin() + index);
    list_->removeRow(index);
    // The device that moves up into the gap is chosen, or the new last one. Of three devices,
    // removing index 2 gives min(2, 1) = 1; removing the only one gives min(0, -1) = -1, which is
    // none.
    selectDevice(std::min(index, int(devices_.size()) - 1));
    showDevice();
    changed();
}

// ---- Rows -------------------------------------------------------------------------------------

void DevicesWindow::setRows(Entry& e, std::vector<DeviceRow> rows) {
    // The entry is the master copy: it is what workspace() saves, and model and poller are brought
    // up to date from it. Callers change a copy of the rows and pass it here, so these three do
    // not drift apart.
    e.device.rows = std::move(rows);
    e.rows->setRows(e.device.rows);
    poller_->setDevice(e.id, e.device, e.rows);
    changed();
}

// Returns nullopt when the texts make a valid row whose name no other row has, otherwise the
// reason. It serves as the dialog's check while typing and once more after the dialog closes.
std::optional<QString> DevicesWindow::rowTextsProblem(const RowTexts& texts,
                                                      int replacing) const {
    const int index = currentDevice();
    if (index < 0) return QStringLiteral("No device is chosen");
    const Entry& e = devices_[std::size_t(index)];
    const RowBuild built = buildRowFromTexts(texts, e.device.base);
    if (!built.row) return rowProblemText(built.problem);
    // replacing is the row being edited, which may keep its own name. For a new row it is -1,
    // which no index equals, so every row is compared.
    for (std::size_t r = 0; r < e.device.rows.size(); ++r)
        if (int(r) != replacing && e.device.rows[r].name == built.row->name)
            return QStringLiteral("name: %1 is the name of another row").arg(built.row->name);
    return std::nullopt;
}

void DevicesWindow::BtAddRowClick() {
    Entry* e = current();
    if (!e) return;
    DeviceRow fresh;
    // Only a proposal: three rows give "Row 4", and if that name is in use the check says so.
    fresh.name = QStringLiteral("Row %1").arg(e->device.rows.size() + 1);
    RowEditRequest request;
    request.title = QStringLiteral("Add a row to %1").arg(e->device.name);
    request.row = rowTexts(fresh, e->device.base);
    request.base = e->device.base;
    request.check = [this](const RowTexts& t) { return rowTextsProblem(t, -1); };
    const std::optional<RowTexts> typed = editDeviceRow(this, request);
    if (!typed) return;
    // The pointer from before the dialog may be stale, and another device may be chosen by now.
    // The texts are therefore checked again against the device found here.
    e = current();
    if (!e) return;
    if (const std::optional<QString> wrong = rowTextsProblem(*typed, -1)) {
        showStandardError(this, QStringLiteral("Row not added: %1").arg(*wrong));
        return;
    }
    std::vector<DeviceRow> rows = e->device.rows;
    // The row is there to be taken: rowTextsProblem() has just built it from the same texts and
    // the same base.
    rows.push_back(*buildRowFromTexts(*typed, e->device.base).row);
    setRows(*e, std::move(rows));
    grid_->selectRow(int(e->device.rows.size()) - 1);
}

void DevicesWindow::BtEditRowClick() {
    Entry* e = current();
    // A view can be without a selection model, so that is asked before the selection.
    const QModelIndexList selected =
        grid_->selectionModel() ? grid_->selectionModel()->selectedRows() : QModelIndexList();
    if (!e || selected.isEmpty()) return;
    const int r = selected.front().row();
    RowEditRequest request;
    request.title = QStringLiteral("Edit a row of %1").arg(e->device.name);
    request.row = rowTexts(e->device.rows[std::size_t(r)], e->device.base);
    request.base = e->device.base;
    request.check = [this, r](const RowTexts& t) { return rowTextsProblem(t, r); };
    const std::optional<RowTexts> typed = editDeviceRow(this, request);
    if (!typed) return;
    e = current();
    // The rows may have become fewer while the dialog was open; an index past the end ends the
    // edit without a change.
    if (!e || r >= int(e->device.rows.size())) return;
    if (const std::optional<QString> wrong = rowTextsProblem(*typed, r)) {
        // The row as it was stays.
        showStandardError(this, QStringLiteral("Row not changed: %1").arg(*wrong));
        return;
    }
    std::vector<DeviceRow> rows = e->device.rows;
    rows[std::size_t(r)] = *buildRowFromTexts(*typed, e->device.base).row;
    setRows(*e, std::move(rows));
    // Chosen again after the model has taken the new rows, so the next click on a row button finds
    // the same row.
    grid_->selectRow(r);
}

void DevicesWindow::BtRemoveRowClick() {
    Entry* e = current();
    const QModelIndexList selected =
        grid_->selectionModel() ? grid_->selectionModel()->selectedRows() : QModelIndexList();
    if (!e || selected.isEmpty()) return;
    const int r = selected.front().row();
    // As in the other row edits, a changed copy goes through setRows(), which also tells the
    // poller.
    std::vector<DeviceRow> rows = e->device.rows;
    rows.erase(rows.begin() + r);
    setRows(*e, std::move(rows));
}

void DevicesWindow::BtImportRowsClick() {
    Entry* e = current();
    if (!e) return;
    const QString path =
        chooseFile(keptFileDialog(importDialog_, this, "ImportRowsDialog", QFileDialog::AcceptOpen,
                              "Import a register map", mapFilter, "csv"));
    if (path.isEmpty()) return;
    QString error;
    const std::optional<QByteArray> bytes = readFile(path, kMapMaxBytes, error);
    if (!bytes) {
        // Both arguments go into one call, so a "%2" that is part of the path stays as it is and
        // is not taken for the place of the error.
        showStandardError(this, QStringLiteral("%1: %2").arg(path, error));
        return;
    }
    // The format follows from the path. The file is read to the end before the user is asked
    // anything, so the question can name the number of rows.
    const MapReadResult read = readMapFile(*bytes, mapFormatOf(path));
    if (!read.map) {
        // The device keeps its rows.
        showStandardError(this, QStringLiteral("%1: %2").arg(path, read.error.message()));
        return;
    }
    e = current();
    if (!e) return;
    // With no rows there is nothing to replace, and the import goes ahead unasked.
    if (!e->device.rows.empty() &&
        !askQuestion(this, QStringLiteral("Replace the %1 rows of %2 with the %3 rows of %4?")
                               .arg(e->device.rows.size())
                               .arg(e->device.name)
                               .arg(read.map->rows.size())
                               .arg(QFileInfo(path).fileName())))
        return;
    setRows(*e, read.map->rows);
    say(QStringLiteral("%1 rows imported from %2").arg(read.map->rows.size()).arg(path));
}

void DevicesWindow::BtExportRowsClick() {
    const Entry* e = current();
    if (!e) return;
    const QString path =
        chooseFile(keptFileDialog(exportDialog_, this, "ExportRowsDialog", QFileDialog::AcceptSave,
                              "Export the rows as a register map", mapFilter, "csv"));
    if (path.isEmpty()) return;
    const QByteArray contents =
        writeMapFile(DeviceMap{e->device.base, e->device.rows}, mapFormatOf(path));
    // The bytes are passed with their length, and contents has to live until the call returns, as
    // the view does not own them.
    if (!replaceFileAtomically(path.toStdString(),
                               std::string_view(contents.data(), std::size_t(contents.size())))) {
        showStandardError(this, QStringLiteral("The rows could not be written to %1").arg(path));
        return;
    }
    say(QStringLiteral("%1 rows exported to %2").arg(e->device.rows.size()).arg(path));
}

// ---- Writing ----------------------------------------------------------------------------------

QCoro::Task<> DevicesWindow::writeValue(int device, int row, QString text) {
    // The text is a parameter by value because the coroutine pauses at co_await, when a reference
    // from the signal would no longer hold. Device and row are numbers for the same reason: no
    // pointer into devices_ is kept across the pause.
    QCoro::Task<DevicePoller::WriteOutcome> writing = poller_->writeRow(device, row, text);
    const DevicePoller::WriteOutcome outcome = co_await writing;
    say(outcome.text);
    if (outcome.kind == DevicePoller::WriteOutcome::Kind::refused) {
        // A typed value the row cannot take: said where, and nothing was sent.
        showStandardError(this, outcome.text);
    } else if (station_.log) {
        // Other outcomes go to the main window's log if it gave one; calling an empty
        // std::function would throw. The signal after this is sent for a refused value too.
        station_.log(QStringLiteral("Devices: ") + outcome.text);
    }
    emit writeEnded(device, row, outcome);
}

// ---- Workspace --------------------------------------------------------------------------------

Workspace DevicesWindow::workspace() const {
    // Copies the devices in the list's order. Ids and models are left out, as they mean something
    // only while the window lives.
    Workspace w;
    for (const Entry& e : devices_) w.devices.push_back(e.device);
    return w;
}

bool DevicesWindow::openWorkspace(const QString& path) {
    // Loaded in full before clearDevices(), so a refused file leaves the present devices alone.
    const WorkspaceReadResult read = loadWorkspaceFile(path);
    if (!read.workspace) {
        showStandardError(this, QStringLiteral("%1: %2").arg(path, read.error.message()));
        return false;
    }
    clearDevices();
    for (const WorkbenchDevice& d : read.workspace->devices) addDevice(d);
    selectDevice(devices_.empty() ? -1 : 0);
    // Run directly too, since with an empty workspace clearing an empty selection need not signal
    // anything.
    showDevice();
    workspacePath_ = path;
    // Path, flag and title are settled before the signal, so a receiver that asks the window finds
    // the new state.
    unsaved_ = false;
    setWindowTitle(QStringLiteral("Devices \u2014 %1 \u2014 Tarvolin").arg(QFileInfo(path).fileName()));
    say(QStringLiteral("%1 devices from %2").arg(devices_.size()).arg(QFileInfo(path).fileName()));
    emit workspaceChanged(path);
    return true;
}

void DevicesWindow::BtOpenWorkspaceClick() {
    // Asked before the file dialog, so a user who declines does not pick a file for nothing.
    if (unsavedChanges() &&
        !askQuestion(this, QStringLiteral("The devices have changes that are not saved. Open "
                                          "another workspace anyway?")))
        return;
    const QString path = chooseFile(keptFileDialog(workspaceOpenDialog_, this, "OpenWorkspaceDialog",
                                               QFileDialog::AcceptOpen, "Open a workspace",
                                               workspaceFilter, "json"));
    if (path.isEmpty()) return;
    openWorkspace(path);
}

void DevicesWindow::BtSaveWorkspaceClick() {
    // Without a file yet, saving asks for a name first. With one, the path stays the same and
    // workspaceChanged is not sent.
    if (workspacePath_.isEmpty()) {
        BtSaveWorkspaceAsClick();
        return;
    }
    if (!saveWorkspaceFile(workspacePath_, workspace())) {
        showStandardError(this,
                          QStringLiteral("The workspace could not be written to %1").arg(workspacePath_));
        return;
    }
    unsaved_ = false;
    say(QStringLiteral("Saved to %1").arg(workspacePath_));
}

void DevicesWindow::BtSaveWorkspaceAsClick() {
    const QString path = chooseFile(keptFileDialog(workspaceSaveDialog_, this, "SaveWorkspaceDialog",
                                               QFileDialog::AcceptSave, "Save the workspace",
                                               workspaceFilter, "json"));
    if (path.isEmpty()) return;
    if (!saveWorkspaceFile(path, workspace())) {
        showStandardError(this, QStringLiteral("The workspace could not be written to %1").arg(path));
        return;
    }
    // The new path is taken only once the file is written. After a failure the window still works
    // with the former file, and the changes still count as unsaved.
    workspacePath_ = path;
    unsaved_ = false;
    setWindowTitle(QStringLiteral("Devices \u2014 %1 \u2014 Tarvolin").arg(QFileInfo(path).fileName()));
    say(QStringLiteral("Saved to %1").arg(path));
    emit workspaceChanged(path);
}

} // namespace tarvolin
