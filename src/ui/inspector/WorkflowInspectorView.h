#pragma once

// The inspector: the right-hand pane of a workflow editor tab. For the node selected on the
// canvas it shows a header with a Delete button, the node's kind and category, its label, the
// settings form of its kind and its comment block; with nothing selected (or a selected id that
// names no node) it shows the "Nothing selected" empty state. It keeps no draft: every control
// reads the node from the tab's bloc and every edit is committed there at once, one undo step
// per effective change, through the bloc's own operations.
//
// Widgets are updated in place. After each change of the document or the selection the panel
// works out the form's structure (node, kind, the rows the settings show, location status, test
// flag, image count); only when that changed does it rebuild the node's column, otherwise it
// brings the live values into the controls it has, so typing keeps its field, focus and cursor.
//
// While locked, the column is disabled and drawn at 0.55 opacity (it still scrolls), and so is
// the Delete button; the empty state is neither.
//
// It also hosts the GPS editor's two sheets, window-modal dialogs whose contents the map picker
// and the location primer supply, and writes a coordinate picked on the map into the node; and
// the device and characteristic pickers, popups under the Browse button that opened them (one at
// a time; a click outside closes it, a pick writes and closes it).
//
// GUI thread only. The bloc and the mirrors must outlive the panel, or be handed over in it.

#include "state/RxObservedValue.h"
#include "ui/inspector/FieldBinding.h"
#include "ui/inspector/InspectorRow.h"
#include "ui/inspector/LocationPermissionPrimerView.h"
#include "workflow/executor/LocationService.h"
#include "workflow/model/GPSCoordinateText.h"

#include <QDialog>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace ostrel {

class AppBloc;
class BLECharacteristic;
class BLESimulator;
class Device;
class EmptyStateView;
class InspectorRowView;
class NodeCardPopover;
class ToastCenter;
class WorkflowDeviceCatalog;

// What the inspector's open-file dialog is asked for.
enum class InspectorFileKind {
    image, // a picture to attach to a comment
    any,   // a file a Write step sends
};

struct WorkflowInspectorServices {
    std::shared_ptr<LocationService> location;
    std::shared_ptr<ToastCenter> toasts;
    // Saves the workflow when it has no file yet and answers its file, or nothing when that failed.
    std::function<std::optional<QString>()> ensureSavedURL;
    // Shows a step's output file, or the folder it goes to, for the path the node holds; none:
    // the desktop's file manager.
    std::function<void(const QString& path)> revealOutput;
    // The contents of the two sheets; without one, its sheet does not open.
    std::function<QWidget*(GPSCoordinate initial, std::function<void()> onCancel,
                           std::function<void(GPSCoordinate)> onPick)>
        makeMapPicker;
    std::function<QWidget*(std::function<void()> onAllow, std::function<void()> onSkip,
                           QList<LocationPrimerReason> reasons)>
        makeLocationPrimer;
    // The device pickers' sources; without them the pickers list nothing and load nothing.
    std::shared_ptr<AppBloc> appBloc;
    std::shared_ptr<BLESimulator> simulator;
    std::shared_ptr<WorkflowDeviceCatalog> catalog;
    // Asks for one file to import and answers its path, or nothing when the user cancels; none:
    // the platform's open-file dialog.
    std::function<std::optional<QString>(InspectorFileKind kind, QWidget* parent)> chooseFile;
};

class WorkflowInspectorView : public QWidget {
    Q_OBJECT
public:
    using DocumentMirror = RxObservedValue<WorkflowDocument>;
    using SelectionMirror = RxObservedValue<std::optional<QUuid>>;

    static constexpr qreal lockedOpacity = 0.55;
    static constexpr GPSCoordinate defaultMapCentre{37.7749, -122.4194};
    static const QList<LocationPrimerReason>& primerReasons();

    // `doc` and `selectedNode` follow the bloc's document and selected node id; when null the
    // panel makes its own.
    WorkflowInspectorView(std::shared_ptr<WorkflowBloc> bloc, DocumentMirror* doc, SelectionMirror* selectedNode,
                          WorkflowInspectorServices services, QWidget* parent = nullptr);
    ~WorkflowInspectorView() override;

    const std::shared_ptr<WorkflowBloc>& bloc() const { return m_bloc; }
    const WorkflowInspectorServices& services() const { return m_services; }

    bool isLocked() const { return m_locked; }
    void setLocked(bool locked);

    // The node shown, as copied when the panel last looked (none: the empty state).
    std::optional<WorkflowNode> shownNode() const { return m_shown; }

    // View state that the GPS editor and the sheets share.
    bool gpsTesting() const { return m_gpsTesting; }
    void setGpsTesting(bool testing);
    bool showLocationPrimer() const { return m_showLocationPrimer; }
    bool showMapPicker() const { return m_showMapPicker; }
    std::optional<QUuid> mapPickerNodeId() const { return m_mapPickerNodeId; }

    // Opens the map sheet for the manual coordinate of `nodeId`.
    void openMapPicker(const QUuid& nodeId);
    void cancelMapPicker();
    // Where the map starts: the node's manual coordinate when it reads as one, else the default.
    GPSCoordinate mapPickerInitialCoordinate() const;
    // Closes the map sheet, then writes `picked` into the node it was opened for (one commit).
    void applyPickedCoordinate(GPSCoordinate picked);
    // The coordinate as the node's manual texts, with the node's precision (clamped to 0...10)
    // as decimals and a full stop whatever the locale.
    static void writeManualCoordinate(GPSCoordinate coordinate, WorkflowStepConfig& config);

    // The device and characteristic pickers, under `anchor` (the Browse button).
    bool showDevicePicker() const { return m_showDevicePicker; }
    bool showCharPicker() const { return m_showCharPicker; }
    NodeCardPopover* pickerPopover() const;
    void openDevicePicker(const QUuid& nodeId, QWidget* anchor);
    // Loads the upstream device's tree into the catalogue, then opens the picker (also without an
    // address: the picker then says why it is empty).
    void loadCharacteristicsForPicker(const QUuid& nodeId, QWidget* anchor);
    // The address of the Connect node upstream of `nodeId`, trimmed; none when there is none or
    // it is blank. The node's own address is not consulted.
    std::optional<QString> deviceMacForPicker(const QUuid& nodeId) const;
    // Write the pick into the node (one commit; nothing for a node gone) and close the picker.
    void selectDevice(const Device& device, const QUuid& nodeId);
    void selectCharacteristic(const BLECharacteristic& characteristic, const QUuid& nodeId);
    void closePicker();

    void openLocationPrimer();
    // The primer's two buttons: Allow closes the sheet, then asks for location access.
    void allowLocationFromPrimer();
    void skipLocationPrimer();

    // Sub-widgets, for hosts and tests.
    QLabel* headerCaption() const { return m_headerCaption; }
    QAbstractButton* deleteButton() const { return m_deleteButton; }
    EmptyStateView* emptyState() const { return m_emptyState; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* nodeColumn() const { return m_column; }
    QLineEdit* labelField() const { return m_labelEdit; }
    // The settings form's rows, then the comment block's.
    QList<InspectorRowView*> rowViews() const { return m_rows; }
    QList<InspectorRowView*> commentRowViews() const { return m_commentRows; }
    QDialog* sheet() const { return m_sheet; }
    // How often the node's column has been built (tests check that typing does not rebuild it).
    int rebuildCount() const { return m_rebuilds; }

    // Looks at the document and the selection again; runs by itself on each of their changes.
    void reload();

private:
    struct StructureKey {
        QUuid nodeId;
        WorkflowStepKind kind = WorkflowStepKind::start;
        QList<bool> rowsShown;
        LocationAuthorizationStatus location = LocationAuthorizationStatus::notDetermined;
        bool gpsTesting = false;
        qsizetype imageCount = 0;
        friend bool operator==(const StructureKey&, const StructureKey&) = default;
    };

    StructureKey structureOf(const WorkflowNode& node);
    // The rows of `kind`'s form and of the comment block, kept while the kind stays.
    const QList<InspectorRow>& formRows(WorkflowStepKind kind);
    void rebuild(const WorkflowNode& node);
    void refresh();
    void clearColumn();
    void applyLock();
    QWidget* titleBlock(const WorkflowNode& node);
    void presentSheet(QWidget* content, bool mapSheet);
    void presentPicker(QWidget* content, QWidget* anchor, bool devicePicker);
    void closeSheet();

    std::shared_ptr<WorkflowBloc> m_bloc;
    QPointer<DocumentMirror> m_doc;
    QPointer<SelectionMirror> m_selected;
    WorkflowInspectorServices m_services;
    std::optional<rx::Disposable> m_locationSubscription;

    bool m_locked = false;
    bool m_gpsTesting = false;
    bool m_showLocationPrimer = false;
    bool m_showMapPicker = false;
    std::optional<QUuid> m_mapPickerNodeId;
    bool m_showDevicePicker = false;
    bool m_showCharPicker = false;
    QPointer<NodeCardPopover> m_pickerPopover;

    QLabel* m_headerCaption = nullptr;
    QAbstractButton* m_deleteButton = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyStateView* m_emptyState = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QLineEdit* m_labelEdit = nullptr;
    std::optional<FieldBinding<QString>> m_labelBinding;
    QList<InspectorRowView*> m_rows;
    QList<InspectorRowView*> m_commentRows;
    QPointer<QDialog> m_sheet;

    std::optional<WorkflowStepKind> m_formKind;
    QList<InspectorRow> m_formRows;
    qsizetype m_commentRowCount = 0;

    std::optional<WorkflowNode> m_shown;
    std::optional<StructureKey> m_key;
    int m_rebuilds = 0;
};

} // namespace ostrel
