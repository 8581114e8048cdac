// "Firmware update": the list of firmware files and their upload.

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "protocol/upload_plan.h"
#include "ui/main/controls.h"
#include "ui/main/f_main.h"
#include "ui/main/firmware_upload.h"
#include "ui/main/focus_mark.h"
#include "ui/support/box_change.h"
#include "ui/support/messages.h"
#include "ui/support/shown_texts.h"
#include "ui/support/when_idle.h"

namespace {

// Only the file name is edited in place; the other columns describe the
// file on disk.
class FileNameOnlyDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    if (index.column() != 0) return nullptr;
    return QStyledItemDelegate::createEditor(parent, option, index);
  }
};

constexpr QAbstractItemView::EditTriggers kRenameTriggers =
    QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed;

}  // namespace

using qx740::CreateButton;

void Tmain::CreateFirmwarePage() {
  lv_files = new QTreeWidget(ts3);
  lv_files->setObjectName(QStringLiteral("lv_files"));
  lv_files->setGeometry(0, 3, 585, 182);
  lv_files->setHeaderLabels(
      {qx740::Shown(qx740::Msg::kColumnFileName), qx740::Shown(qx740::Msg::kColumnFileSize),
       qx740::Shown(qx740::Msg::kColumnCrc), qx740::Shown(qx740::Msg::kColumnPath)});
  qx740::SetColumnWidths(lv_files, {100, 80, 80, 300});
  lv_files->header()->setStretchLastSection(false);
  lv_files->header()->setSectionsClickable(false);
  lv_files->setRootIsDecorated(false);
  lv_files->setItemsExpandable(false);
  lv_files->setUniformRowHeights(true);
  lv_files->setSelectionBehavior(QAbstractItemView::SelectRows);
  lv_files->setSelectionMode(QAbstractItemView::SingleSelection);
  lv_files->setSortingEnabled(false);
  // A click on the selected row starts editing its name, as does F2; a
  // double-click belongs to lv_filesDblClick. Removing the row cancels a
  // pending edit: the current row changes, which stops Qt's wait for it.
  lv_files->setEditTriggers(kRenameTriggers);
  lv_files->setItemDelegate(new FileNameOnlyDelegate(lv_files));
  // Every row's name can be edited, however the row was added.
  connect(lv_files->model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            if (parent.isValid()) return;
            for (int row = first; row <= last; ++row) {
              QTreeWidgetItem* item = lv_files->topLevelItem(row);
              if (item != nullptr) item->setFlags(item->flags() | Qt::ItemIsEditable);
            }
          });

  btn4 = CreateButton(ts3, "btn4", QStringLiteral("Open File"), QRect(0, 190, 75, 25));
  btn5 = CreateButton(ts3, "btn5", QStringLiteral("Delete"), QRect(81, 191, 75, 25));
  btn_upload =
      CreateButton(ts3, "btn_upload", QStringLiteral("Upload to device"), QRect(448, 191, 135, 25));

  connect(btn4, &QPushButton::clicked, this, &Tmain::btn4Click);
  connect(btn5, &QPushButton::clicked, this, &Tmain::btn5Click);
  connect(btn_upload, &QPushButton::clicked, this, qx740::WhenIdle(this, &Tmain::btn_uploadClick));
  connect(lv_files, &QTreeWidget::itemDoubleClicked, this, &Tmain::lv_filesDblClick);
  // The Delete key removes the selected row, as the Delete button does;
  // not while a name is being edited (the editor has the focus then).
  auto* deleteKey = new QShortcut(QKeySequence::Delete, lv_files);
  deleteKey->setContext(Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, &Tmain::btn5Click);
  qx740::MarkFocusWhenEmpty(lv_files);
}

void Tmain::LockFileList(bool locked) {
  fileListLocked_ = locked;
  btn4->setEnabled(!locked);
  btn5->setEnabled(!locked);
  lv_files->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers : kRenameTriggers);
}

void Tmain::btn4Click() {
  if (fileListLocked_) return;
  const QString path = qx740::ChooseFirmwareFile(this);
  if (path.isEmpty()) return;
  QByteArray bytes;
  QString error;
  if (!qx740::LoadFirmwareFile(path, bytes, &error)) {
    qx740::ShowErrorReport(error);
    return;
  }
  const auto size = static_cast<int32_t>(bytes.size());
  const uint32_t sum = qx740::FileByteSum(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                          static_cast<size_t>(bytes.size()));
  // The row is the only record of the file: the upload takes everything
  // back from these texts.
  lv_files->addTopLevelItem(new QTreeWidgetItem(
      {QFileInfo(path).fileName(), QString::number(size), QString::number(sum), path}));
}

void Tmain::btn5Click() {
  if (fileListLocked_) return;
  const QList<QTreeWidgetItem*> selected = lv_files->selectedItems();
  if (selected.isEmpty()) return;
  delete selected.first();
}

void Tmain::lv_filesDblClick() {
  btn5Click();
}

void Tmain::btn_uploadClick() {
  // btn_upload is disabled while an upload runs; this guards calls from code.
  for (const auto* upload : findChildren<qx740::FirmwareUpload*>(Qt::FindDirectChildrenOnly)) {
    if (upload->Running()) return;
  }
  const int count = lv_files->topLevelItemCount();
  if (count == 0) return;

  std::vector<qx740::UploadRow> rows;
  rows.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const QTreeWidgetItem* item = lv_files->topLevelItem(i);
    rows.push_back({item->text(0), item->text(1), item->text(2), item->text(3)});
  }
  if (!qx740::MayChangeBox()) return;
  auto* upload = new qx740::FirmwareUpload(*this, std::move(rows));
  upload->Begin();
}
