#include "app/Main.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QThread>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/AppInfo.h"
#include "app/CheckDialog.h"
#include "app/BurnIso.h"
#include "app/DiscJobs.h"
#include "app/DriveAccess.h"
#include "app/FocusRing.h"
#include "app/Info.h"
#include "app/Infos.h"
#include "app/Looks.h"
#include "app/Options.h"
#include "app/JobHandler.h"
#include "workflow/MediaText.h"
#include "workflow/ProjectFile.h"
#include "desktop/Notification.h"
#include "engine/krvDeviceTypes.h"
#include "platform/Text.h"
#include "platform/VirtualDrive.h"

namespace app {

// ---------------------------------------------------------------------------
// Texts and formats

QString StateText(uint16_t state) {
  static const char* const kTexts[] = {
      QT_TRANSLATE_NOOP("app::TfrmMain", " IDLE "),          QT_TRANSLATE_NOOP("app::TfrmMain", " WRITING "),
      QT_TRANSLATE_NOOP("app::TfrmMain", " ERASING "),       QT_TRANSLATE_NOOP("app::TfrmMain", " BACKGROUND FORMAT "),
      QT_TRANSLATE_NOOP("app::TfrmMain", " CLOSING TRACK "), QT_TRANSLATE_NOOP("app::TfrmMain", " CLOSING DISC "),
      QT_TRANSLATE_NOOP("app::TfrmMain", " PREPARING "),     QT_TRANSLATE_NOOP("app::TfrmMain", " ABORTING "),
      QT_TRANSLATE_NOOP("app::TfrmMain", " IMPORTING SESSION "),
      QT_TRANSLATE_NOOP("app::TfrmMain", " BURN ERROR: ABORTING "),
      QT_TRANSLATE_NOOP("app::TfrmMain", " VERIFYING "),     QT_TRANSLATE_NOOP("app::TfrmMain", " GEN. SM. REF ")};
  if (state < std::size(kTexts)) return QCoreApplication::translate("app::TfrmMain", kTexts[state]);
  return QCoreApplication::translate("app::TfrmMain", " STATE %1 ").arg(state);
}

QString FormatMegabytes(double megabytes) {
  // Rounded half away from zero to hundredths, as the number formats of the
  // window always were.
  const long long hundredths = std::llround(std::fabs(megabytes) * 100.0);
  const long long cents = hundredths % 100;
  QString text = QString::fromStdString(workflow::FormatThousands(static_cast<uint64_t>(hundredths / 100)));
  text += cents < 10 ? QString(".0%1").arg(cents) : QString(".%1").arg(cents);
  return megabytes < 0 && hundredths != 0 ? "-" + text : text;
}

QString ProgressSizeText(int64_t position, int64_t total, double speed, bool withSpeed) {
  const double a = static_cast<double>(position) * 2048.0 / 1048576.0;
  const double b = static_cast<double>(total) * 2048.0 / 1048576.0;
  QString text = FormatMegabytes(a) + "/" + FormatMegabytes(b) + " MB";
  if (position == 0) return text;
  const double percent = total > 0 ? static_cast<double>(position) / static_cast<double>(total) * 100.0 : 0.0;
  text += " (" + QString::number(percent, 'f', 2) + "%)";
  if (withSpeed) text += " @ " + QString::number(speed, 'f', 2) + " KB/s";
  return text;
}

QString LogTimePrefix() {
  const QTime now = QDateTime::currentDateTimeUtc().time();
  return QString::asprintf("%02d:%02d:%02d:%03d", now.hour(), now.minute(), now.second(), now.msec());
}

QString SpeedAndTimeLeftText(int64_t position, int64_t total, double speedKBs, double unitKBs) {
  // The drive's rate reads 65535 before it could be measured.
  if (position <= 0 || speedKBs <= 0 || speedKBs >= 65535 || unitKBs <= 0) return QString();
  const double leftSeconds = static_cast<double>(std::max<int64_t>(total - position, 0)) * 2.0 / speedKBs;
  const auto seconds = static_cast<long long>(std::llround(leftSeconds));
  const QString left = seconds >= 3600 ? QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60)
                                       : QString::asprintf("%lld:%02lld", seconds / 60, seconds % 60);
  return QCoreApplication::translate("app::TfrmMain", "%1x, %2 MB/s, %3 left")
      .arg(QString::number(speedKBs / unitKBs, 'f', 1), QString::number(speedKBs / 1024.0, 'f', 1), left);
}

std::u16string ShortenedLongName(std::u16string_view name, std::u16string_view path) {
  constexpr size_t kKeptCharacters = 60;
  // Characters, not code units: a surrogate pair is one character and is
  // never split.
  size_t end = 0;
  for (size_t kept = 0; end < name.size() && kept < kKeptCharacters; ++kept) {
    const bool pair = end + 1 < name.size() && name[end] >= 0xD800 && name[end] <= 0xDBFF &&
                      name[end + 1] >= 0xDC00 && name[end + 1] <= 0xDFFF;
    end += pair ? 2 : 1;
  }
  std::u16string shortened(name.substr(0, end));
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u"/\\");
  if (dot != std::u16string_view::npos && (slash == std::u16string_view::npos || dot > slash)) {
    shortened += path.substr(dot);
  }
  return shortened;
}

namespace {

// Length of the extension of path (its last dot on), 0 when none.
size_t ExtensionLength(std::u16string_view path) {
  const size_t dot = path.find_last_of(u'.');
  const size_t slash = path.find_last_of(u"/\\");
  if (dot == std::u16string_view::npos || (slash != std::u16string_view::npos && dot < slash)) return 0;
  return path.size() - dot;
}

}  // namespace

std::u16string FittedLongName(std::u16string_view name, std::u16string_view path) {
  const auto longest = static_cast<size_t>(engine::kMaxLongNameLength);
  if (name.size() <= longest) return std::u16string(name);
  const size_t extension = std::min(ExtensionLength(path), longest / 2);
  size_t kept = longest - extension;
  // A surrogate pair is never split.
  if (kept > 0 && name[kept - 1] >= 0xD800 && name[kept - 1] <= 0xDBFF) --kept;
  std::u16string fitted(name.substr(0, kept));
  if (extension > 0) fitted += path.substr(path.size() - extension);
  return fitted;
}

namespace {

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A path on the disc as typed: from the root, with or without the first
// slash; empty for none.
std::string BootCatalogPath(const QString& typed) {
  QString path = typed.trimmed();
  if (!path.isEmpty() && !path.startsWith('/')) path.prepend('/');
  return LocalPath(path);
}

std::u16string ToWide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QString FromAnsi(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The cache size of the options dialog: a whole number, 2 when the text is none.
uint32_t CacheSizeFromText(const QString& text) {
  bool ok = false;
  const uint value = text.trimmed().toUInt(&ok);
  return ok ? value : 2;
}

// The drive list shows a description from the drive's path on: the SCSI
// address and its comma go, and so does the trailing blank.
QString DriveEntryText(const std::string& description) {
  std::string text = description;
  const size_t comma = text.find(',');
  text = comma == std::string::npos ? text : text.substr(comma + 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
  return FromAnsi(text);
}

// caption: the short name shown beside the glyph where there is room.
QToolButton* GlyphButton(QWidget* parent, TGlyph glyph, const QString& hint, const QString& caption) {
  auto* button = new QToolButton(parent);
  button->setIcon(GlyphIcon(glyph));
  button->setIconSize(QSize(18, 18));
  button->setFixedHeight(26);
  button->setMinimumWidth(26);
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  button->setToolTip(hint);
  button->setAccessibleName(hint);
  button->setAutoRaise(false);
  return button;
}

// A push button that keeps room on each side of its caption beyond the
// style's narrow margin, so that a longer translation ("ISO brennen") does
// not touch the frame; its size follows the font, the look and the scale.
class TCaptionButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override { return WithRoom(QPushButton::sizeHint()); }
  QSize minimumSizeHint() const override { return WithRoom(QPushButton::minimumSizeHint()); }

 private:
  static QSize WithRoom(QSize size) {
    constexpr int kRoom = 8;  // on each side
    return QSize(size.width() + 2 * kRoom, size.height()).expandedTo(QSize(75, 23));
  }
};

QPushButton* TextButton(QWidget* parent, const QString& caption, const QString& hint) {
  auto* button = new TCaptionButton(caption, parent);
  if (!hint.isEmpty()) button->setToolTip(hint);
  return button;
}

QProgressBar* Bar(QWidget* parent, int width) {
  auto* bar = new QProgressBar(parent);
  bar->setTextVisible(false);
  bar->setRange(0, 100);
  bar->setValue(0);
  if (width > 0) bar->setFixedWidth(width);
  bar->setMaximumHeight(16);
  return bar;
}

void SetBar(QProgressBar* bar, int64_t maximum, int64_t position) {
  const int top = static_cast<int>(std::clamp<int64_t>(maximum, 1, INT32_MAX));
  bar->setMaximum(top);
  bar->setValue(static_cast<int>(std::clamp<int64_t>(position, 0, top)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Start-up and main window

TfrmMain::TfrmMain(const TStartOptions& options, QWidget* parent)
    : QMainWindow(parent), sleepInhibitor_([this](const std::string& reason) {
        AddLog(">>> SLEEP COULD NOT BE HELD OFF: " + FromAnsi(reason));
      }) {
  setWindowTitle(tr("Ombrel CD/DVD Burner "));
  setWindowIcon(GlyphIcon(TGlyph::Program));
  InstallFocusRing();
  kvnd = std::make_unique<engine::TKorvendPro>(true);
  jobHandler_ = std::make_unique<TAppJobHandler>(*this);
  kvnd->SetReplaceFile(true);
  kvnd->SetVolumeID("My Volume");
  kvnd->SetCacheSize(64);
  kvnd->SetUDFBridge(false);
  kvnd->SetRockRidge(true);
  sizeCounter_ = new TFolderSizeCounter(this);
  connect(sizeCounter_, &TFolderSizeCounter::allCounted, this, &TfrmMain::sizesCounted);
  CreateControls();
  ConnectEngine();
  FormCreate(options);
  ConnectHandlers();
  frmOptions = new TfrmOptions(this);
  FrmInfos = new TFrmInfos(this);
  frmInfo = new TfrmInfo(this);
  frmCheck = new TfrmCheck(this);
  frmSaveDisc = new TfrmDiscJob(*this, TfrmDiscJob::TKind::SaveImage);
  frmCopyDisc = new TfrmDiscJob(*this, TfrmDiscJob::TKind::CopyDisc);
  frmBurnIso = new TfrmBurnIso(*this);
  // The label of the main window and the options' are one.
  connect(edtLabel, &QLineEdit::textEdited, this, [this](const QString& text) {
    frmOptions->edtVolumeID->setText(text);
    if (!Busy()) kvnd->SetVolumeIDW(ToWide(text));
  });
  RefreshMediumRoom();
  resize(907, 553);
}

TfrmMain::~TfrmMain() {
  // The children's destruction (the list's model reset, the buttons' hide
  // events) must not reach the handlers of a window half gone.
  files->model()->disconnect(this);
  files->disconnect(this);
  for (QAbstractButton* button : buttonsMirrored_) button->removeEventFilter(this);
  StopRunningOperation();
  // Disc reads and checksums run on threads of their own over the
  // component: their windows stop and join them before it goes.
  delete frmSaveDisc;
  delete frmCopyDisc;
  delete frmBurnIso;
  // Nothing posted from now on may reach this window; the component's
  // destruction stops and joins whatever still runs.
  kvnd->MessageWindow()->SetWakeHook(nullptr);
  kvnd.reset();
}

void TfrmMain::ConnectEngine() {
  kvnd->SetOnAddFile([this](engine::TKorvendPro* sender, const char16_t* path, engine::WIN32_FIND_DATAW& fd,
                            bool& skip) { kvndAddFile(sender, path, fd, skip); });
  kvnd->SetOnWriteDone(
      [this](engine::TKorvendPro* sender, uint8_t id, bool failed) { kvndWriteDone(sender, id, failed); });
  kvnd->SetOnEraseDone(
      [this](engine::TKorvendPro* sender, uint8_t id, bool failed) { kvndEraseDone(sender, id, failed); });
  kvnd->SetOnVerifyDone([this](engine::TKorvendPro* sender, uint8_t id, int32_t file, bool failed) {
    kvndVerifyDone(sender, id, file, failed);
  });
  kvnd->SetOnGenerateSmartReferencesDone([this](engine::TKorvendPro* sender, bool failed, int64_t bytes) {
    kvndGenerateSmartReferencesDone(sender, failed, bytes);
  });
  // Workers post their completion from their own thread: wake the Qt loop,
  // which drains the queue here, on the GUI thread.
  kvnd->MessageWindow()->SetWakeHook([this] {
    QMetaObject::invokeMethod(this, [this] { kvnd->MessageWindow()->ProcessMessages(); }, Qt::QueuedConnection);
  });
}

void TfrmMain::CreateControls() {
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(4, 2, 4, 2);
  column->setSpacing(2);
  column->addWidget(CreateDriveBar());

  auto* centre = new QSplitter(Qt::Horizontal, central);
  centre->addWidget(CreateCompilationPanel());
  centre->addWidget(CreateBrowserPanel());
  centre->setStretchFactor(0, 0);
  centre->setStretchFactor(1, 1);
  centre->setSizes({337, 570});

  auto* vertical = new QSplitter(Qt::Vertical, central);
  vertical->addWidget(centre);
  vertical->addWidget(CreateLogArea());
  vertical->setStretchFactor(0, 1);
  vertical->setStretchFactor(1, 0);
  vertical->setSizes({420, 61});
  column->addWidget(vertical, 1);
  setCentralWidget(central);
  CreateStatusBar();
  CreateMenus();
  AddContextMenus();

  tmrWrite = new QTimer(this);
  tmrWrite->setInterval(50);
  tmrErase = new QTimer(this);
  tmrErase->setInterval(200);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);

  od = new QFileDialog(this, tr("Burn ISO"));
  od->setNameFilters({tr("ISO9660 Image Files (*.iso *.ISO)"), tr("All Files (*)")});
  od->setFileMode(QFileDialog::ExistingFile);
  od->setAcceptMode(QFileDialog::AcceptOpen);
  SaveDialog1 = new QFileDialog(this, tr("Save as ISO Image"));
  SaveDialog1->setNameFilter(tr("Iso  Files ( *.iso )"));
  SaveDialog1->setDefaultSuffix("iso");
  SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog1->setFileMode(QFileDialog::AnyFile);
}

QWidget* TfrmMain::CreateDriveBar() {
  auto* bar = new QWidget(this);
  bar->setMinimumHeight(53);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 4, 4, 4);
  row->addWidget(new QLabel(tr("Drive : "), bar));
  cbDrives = new QComboBox(bar);
  cbDrives->setAccessibleName(tr("Drive"));
  cbDrives->setAccessibleDescription(tr("The recorder to write with, or saving an ISO image file instead"));
  cbDrives->setMinimumWidth(298);
  cbDrives->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  row->addWidget(cbDrives, 1);
  cbSpeed = new TDropDownCombo(bar);
  cbSpeed->setAccessibleName(tr("Write speed"));
  // The lists the combo boxes open are named too (screen readers list them apart).
  cbDrives->view()->setAccessibleName(tr("Drives"));
  cbSpeed->view()->setAccessibleName(tr("Write speeds"));
  cbSpeed->setMinimumWidth(135);
  row->addWidget(cbSpeed);
  btnLoad = GlyphButton(bar, TGlyph::Load, tr("Load Tray"), tr("Load"));
  btnEject = GlyphButton(bar, TGlyph::Eject, tr("Eject Media"), tr("Eject"));
  btnQuickErase = GlyphButton(bar, TGlyph::Erase, tr("Erase Disc"), tr("Erase"));
  btnQuickInfo = GlyphButton(bar, TGlyph::MediaInfo, tr("Media Infos"), tr("Infos"));
  btnOtherOptions = GlyphButton(bar, TGlyph::Options, tr("Options"), tr("Options"));
  sBitBtn1 = GlyphButton(bar, TGlyph::About, tr("About this program"), tr("About"));
  for (QToolButton* button : {btnLoad, btnEject, btnQuickErase, btnQuickInfo, btnOtherOptions, sBitBtn1}) {
    row->addWidget(button);
  }
  bGSR = new QCheckBox(tr("Generate Smart References"), bar);
  bGSR->setVisible(false);
  bGSR->setEnabled(false);
  row->addWidget(bGSR);
  row->addStretch();
  btnAbortBurn = TextButton(bar, tr("Abort"), QString());
  // Its place is kept while it is hidden: the window keeps its size when a
  // recording starts.
  QSizePolicy keepPlace = btnAbortBurn->sizePolicy();
  keepPlace.setRetainSizeWhenHidden(true);
  btnAbortBurn->setSizePolicy(keepPlace);
  btnAbortBurn->setVisible(false);
  btnBurnISO = TextButton(bar, tr("Burn ISO"), tr("Allows you to burn ISO files to disc"));
  btnBurn = TextButton(bar, tr("Burn"), tr("Burn Disc"));
  row->addWidget(btnAbortBurn);
  row->addWidget(btnBurnISO);
  row->addWidget(btnBurn);
  return bar;
}

QWidget* TfrmMain::CreateCompilationPanel() {
  auto* panel = new QWidget(this);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout;
  top->addWidget(new QLabel(tr("Drag and drop files here:"), panel));
  top->addStretch();
  btnClearLayout = TextButton(panel, tr("Clear All"), tr("Clear Compilation"));
  top->addWidget(btnClearLayout);
  column->addLayout(top);
  files = new QListWidget(panel);
  files->setAccessibleName(tr("Compilation"));
  files->setAccessibleDescription(tr("The files and folders the disc will hold; drop or add them here"));
  files->setUniformItemSizes(true);
  files->setSelectionMode(QAbstractItemView::ExtendedSelection);
  files->setAcceptDrops(true);
  files->viewport()->setAcceptDrops(true);
  files->viewport()->installEventFilter(this);
  // The list and the log take the palette of the look and colour scheme
  // (white in the light ones) and follow a change of it.
  auto* lists = new QSplitter(Qt::Vertical, panel);
  lists->addWidget(files);
  lists->addWidget(CreateDiscTree(panel));
  // The tree holds more lines than the list: it gets the larger part.
  lists->setStretchFactor(0, 2);
  lists->setStretchFactor(1, 3);
  lists->setSizes({160, 240});
  column->addWidget(lists, 1);
  pbCapacity = new QProgressBar(panel);
  pbCapacity->setAccessibleName(tr("Room on the disc"));
  pbCapacity->setTextVisible(true);
  pbCapacity->setToolTip(tr("The compilation against the room on the disc"));
  column->addWidget(pbCapacity);
  auto* labelRow = new QHBoxLayout;
  auto* labelCaption = new QLabel(tr("Disc &label:"), panel);
  edtLabel = new QLineEdit("My Volume", panel);
  discModel->SetLabel(edtLabel->text());
  connect(edtLabel, &QLineEdit::textChanged, this, [this](const QString& text) { discModel->SetLabel(text); });
  labelCaption->setBuddy(edtLabel);
  labelRow->addWidget(labelCaption);
  labelRow->addWidget(edtLabel, 1);
  column->addLayout(labelRow);
  auto* bottom = new QHBoxLayout;
  btnAdd = TextButton(panel, tr("&Add"), tr("Add the files and folders selected in the browser (Insert)"));
  btnRemove = TextButton(panel, tr("&Remove"), tr("Remove the selected entries from the compilation (Delete)"));
  bottom->addWidget(btnAdd);
  bottom->addWidget(btnRemove);
  bottom->addStretch();
  column->addLayout(bottom);
  panel->setMinimumWidth(200);
  return panel;
}

QTreeView* TfrmMain::CreateDiscTree(QWidget* panel) {
  discModel = new TDiscTreeModel(this);
  discModel->Follow(files->model());
  discTree = new QTreeView(panel);
  discTree->setAccessibleName(tr("The disc as it will be written"));
  discTree->setAccessibleDescription(tr("Folders and files of the compilation as the disc will hold them, with their sizes"));
  discTree->setModel(discModel);
  // Rows of one height and a size column of fixed width: a view of many
  // thousands of entries lays itself out without measuring each.
  discTree->setUniformRowHeights(true);
  discTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  discTree->header()->setStretchLastSection(false);
  discTree->header()->setSectionResizeMode(TDiscTreeModel::NameColumn, QHeaderView::Stretch);
  discTree->header()->setSectionResizeMode(TDiscTreeModel::SizeColumn, QHeaderView::Fixed);
  discTree->header()->resizeSection(TDiscTreeModel::SizeColumn,
                                    discTree->fontMetrics().horizontalAdvance("1,234.57 MB") + 16);
  discTree->expand(discModel->DiscIndex());
  connect(discModel, &QAbstractItemModel::modelReset, discTree,
          [this] { discTree->expand(discModel->DiscIndex()); });
  return discTree;
}

QWidget* TfrmMain::CreateBrowserPanel() {
  auto* panel = new QWidget(this);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  browser = new TShellBrowser(panel);
  auto* top = new QHBoxLayout;
  top->addWidget(browser->folderCombo, 1);
  lblWebSite = new TClickLabel(QString("<a href=\"%1\">%1</a>").arg(kHomePage), panel);
  lblWebSite->setAccessibleName(tr("Ombrel's web site"));
  lblWebSite->setTextInteractionFlags(Qt::NoTextInteraction);
  lblWebSite->setCursor(Qt::PointingHandCursor);
  top->addWidget(lblWebSite);
  column->addLayout(top);
  auto* views = new QSplitter(Qt::Horizontal, panel);
  views->addWidget(browser->folderTree);
  views->addWidget(browser->fileView);
  views->setSizes({200, 370});
  column->addWidget(views, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(new QLabel(tr("View style"), panel));
  sComboBox1 = new QComboBox(panel);
  sComboBox1->setAccessibleName(tr("View style"));
  sComboBox1->view()->setAccessibleName(tr("View styles"));
  sComboBox1->addItems({tr("Icons"), tr("List"), tr("Report"), tr("SmallIcons")});
  sComboBox1->setCurrentIndex(0);
  bottom->addWidget(sComboBox1);
  column->addLayout(bottom);
  return panel;
}

QWidget* TfrmMain::CreateLogArea() {
  auto* area = new QWidget(this);
  auto* row = new QHBoxLayout(area);
  row->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(area);
  Memo1->setAccessibleName(tr("Log"));
  Memo1->setAccessibleDescription(tr("What the drive and the recording did, newest last"));
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setMinimumHeight(61);
  actClearLog = new QAction(tr("Clear All"), Memo1);
  actClearLog->setShortcut(QKeySequence(Qt::Key_F8));
  actClearLog->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  Memo1->addAction(actClearLog);
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
  row->addWidget(Memo1, 1);
  auto* speed = new QVBoxLayout;
  lMaxSpeed = new QLabel(area);
  lMaxSpeed->setAlignment(Qt::AlignCenter);
  QFont small = lMaxSpeed->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  lMaxSpeed->setFont(small);
  pbWriteSpeed = new QProgressBar(area);
  pbWriteSpeed->setAccessibleName(tr("Write speed"));
  pbWriteSpeed->setOrientation(Qt::Vertical);
  pbWriteSpeed->setTextVisible(false);
  pbWriteSpeed->setValue(0);
  lblTimeLeft = new QLabel(area);
  lblTimeLeft->setAlignment(Qt::AlignCenter);
  lblTimeLeft->setFont(small);
  lblTimeLeft->setToolTip(tr("The speed as a multiple of 1x and in MB/s"));
  pbWriteSpeed->setToolTip(tr("Measured write speed"));
  speed->addWidget(lMaxSpeed);
  speed->addWidget(pbWriteSpeed, 1, Qt::AlignHCenter);
  speed->addWidget(lblTimeLeft);
  auto* speedBox = new QWidget(area);
  speedBox->setLayout(speed);
  speedBox->setFixedWidth(56);
  speed->setContentsMargins(0, 0, 0, 0);
  row->addWidget(speedBox);
  return area;
}

void TfrmMain::CreateStatusBar() {
  QStatusBar* status = statusBar();
  status->setSizeGripEnabled(true);
  lblStatus = new QLabel(tr("IDLE : "), status);
  lblStatus->setMinimumWidth(lblStatus->fontMetrics().horizontalAdvance(tr(" BURN ERROR: ABORTING ")) + 8);
  pb = Bar(status, 140);
  pb->setAccessibleName(tr("Progress"));
  lblSize = new QLabel(" ", status);
  lblSize->setAlignment(Qt::AlignCenter);
  scs = Bar(status, 96);
  scs->setAccessibleName(tr("Cache"));
  dbs = Bar(status, 60);
  dbs->setAccessibleName(tr("Buffer"));
  scs->setToolTip(tr("Image cache: data read ahead from the files"));
  dbs->setToolTip(tr("Drive buffer: data the drive holds before it writes"));
  pb->setToolTip(tr("Progress"));
  status->addWidget(lblStatus);
  status->addWidget(pb);
  status->addWidget(lblSize, 1);
  status->addPermanentWidget(new QLabel(tr("Cache"), status));
  status->addPermanentWidget(scs);
  status->addPermanentWidget(new QLabel(tr("Buffer"), status));
  status->addPermanentWidget(dbs);
}

namespace {

QAction* MenuAction(QMenu* menu, const QString& caption, const QKeySequence& keys = {}) {
  QAction* action = menu->addAction(caption);
  if (!keys.isEmpty()) action->setShortcut(keys);
  return action;
}

// An action that presses button: it is as enabled as the button is (see
// SyncActions), and a press of a disabled button does nothing.
QAction* ButtonAction(QMenu* menu, const QString& caption, QAbstractButton* button, const QKeySequence& keys = {}) {
  QAction* action = MenuAction(menu, caption, keys);
  QObject::connect(action, &QAction::triggered, button, &QAbstractButton::click);
  return action;
}

}  // namespace

void TfrmMain::CreateMenus() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  actOpenProject = MenuAction(file, tr("&Open Compilation..."), QKeySequence::Open);
  actSaveProject = MenuAction(file, tr("&Save Compilation..."), QKeySequence::Save);
  file->addSeparator();
  actAddFiles = MenuAction(file, tr("Add &Files..."), QKeySequence(Qt::CTRL | Qt::Key_I));
  actAddFolder = MenuAction(file, tr("Add F&older..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I));
  file->addSeparator();
  actQuit = MenuAction(file, tr("&Quit"), QKeySequence::Quit);
  if (actQuit->shortcut().isEmpty()) actQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* disc = menuBar()->addMenu(tr("&Disc"));
  actChooseDrive = MenuAction(disc, tr("Choose &Drive"), QKeySequence(Qt::CTRL | Qt::Key_D));
  actBurn = ButtonAction(disc, tr("&Burn"), btnBurn, QKeySequence(Qt::CTRL | Qt::Key_B));
  actBurnIso = ButtonAction(disc, tr("Burn &ISO Image..."), btnBurnISO, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_B));
  actAbort = ButtonAction(disc, tr("&Abort"), btnAbortBurn);
  disc->addSeparator();
  ButtonAction(disc, tr("&Load Tray"), btnLoad);
  ButtonAction(disc, tr("&Eject"), btnEject, QKeySequence(Qt::CTRL | Qt::Key_E));
  actErase = ButtonAction(disc, tr("E&rase Disc..."), btnQuickErase);
  actSaveDiscImage = MenuAction(disc, tr("&Save Disc as Image..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  actCopyDisc = MenuAction(disc, tr("&Copy Disc..."), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
  connect(actSaveDiscImage, &QAction::triggered, this, &TfrmMain::ShowSaveDiscImage);
  connect(actCopyDisc, &QAction::triggered, this, &TfrmMain::ShowCopyDisc);
  ButtonAction(disc, tr("&Media Infos"), btnQuickInfo);
  disc->addSeparator();
  ButtonAction(disc, tr("&Options..."), btnOtherOptions, QKeySequence(Qt::CTRL | Qt::Key_Comma));

  QMenu* compilation = menuBar()->addMenu(tr("&Compilation"));
  actAddSelection = MenuAction(compilation, tr("&Add Selected Files"), QKeySequence(Qt::Key_Insert));
  actRemove = MenuAction(compilation, tr("&Remove"), QKeySequence(QKeySequence::Delete));
  actRemove->setShortcuts({QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace)});
  actUndoRemove = MenuAction(compilation, tr("&Undo Remove"), QKeySequence::Undo);
  actUndoRemove->setEnabled(false);
  ButtonAction(compilation, tr("&Clear All"), btnClearLayout);
  compilation->addSeparator();
  actOpenContaining = MenuAction(compilation, tr("Open &Containing Folder"));

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  ButtonAction(help, tr("&About"), sBitBtn1);

  // Insert adds from the browser, Delete and Backspace remove from the
  // compilation: each only where the focus is.
  actAddSelection->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  for (QWidget* view : {static_cast<QWidget*>(browser->folderTree), static_cast<QWidget*>(browser->fileView)}) {
    view->addAction(actAddSelection);
  }
  actRemove->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  files->addAction(actRemove);
  buttonsMirrored_ = {btnBurn, btnBurnISO, btnAbortBurn, btnQuickErase};
  for (QAbstractButton* button : buttonsMirrored_) button->installEventFilter(this);
  SyncActions();
}

void TfrmMain::SyncActions() {
  const std::pair<QAction*, QAbstractButton*> mirrored[] = {{actBurn, btnBurn}, {actBurnIso, btnBurnISO},
                                                            {actErase, btnQuickErase}};
  for (const auto& [action, button] : mirrored) action->setEnabled(button->isEnabled());
  actAbort->setEnabled(btnAbortBurn->isVisibleTo(btnAbortBurn->parentWidget()));
  const bool idle = !Busy();
  for (QAction* action : {actAddFiles, actAddFolder, actAddSelection, actChooseDrive, actOpenProject}) {
    action->setEnabled(idle);
  }
  actRemove->setEnabled(idle && !files->selectedItems().isEmpty());
  btnRemove->setEnabled(actRemove->isEnabled());
  btnAdd->setEnabled(idle);
  actUndoRemove->setEnabled(idle && !lastRemoved_.empty());
}

void TfrmMain::AddContextMenus() {
  files->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(files, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(files);
    menu.addAction(actRemove);
    menu.addAction(actUndoRemove);
    QAction* open = menu.addAction(tr("Open Containing Folder"));
    QListWidgetItem* item = files->itemAt(at);
    open->setEnabled(item != nullptr);
    menu.addSeparator();
    menu.addAction(tr("Clear All"), btnClearLayout, &QPushButton::click)->setEnabled(btnClearLayout->isEnabled());
    if (menu.exec(files->viewport()->mapToGlobal(at)) == open && item) OpenContainingFolder(item->text());
  });
  for (QAbstractItemView* view : std::initializer_list<QAbstractItemView*>{browser->folderTree, browser->fileList,
                                                                          browser->fileDetails}) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
      const QModelIndex index = view->indexAt(at);
      QMenu menu(view);
      menu.addAction(actAddSelection);
      QAction* open = menu.addAction(tr("Open Containing Folder"));
      open->setEnabled(index.isValid());
      if (menu.exec(view->viewport()->mapToGlobal(at)) == open && index.isValid()) {
        OpenContainingFolder(browser->PathOf(index));
      }
    });
  }
}

bool TfrmMain::SaveProject(const QString& file) {
  const workflow::TRecordingRequest request = MakeRequest();
  workflow::TProject project;
  project.Paths = request.Paths;
  project.Compilation = request.Compilation;
  project.Disc = request.Disc;
  project.RenameLongNames = frmOptions->sCheckRename->isChecked();
  project.CheckNames = request.CheckNames;
  std::string error;
  if (!workflow::SaveProject(LocalPath(file), project, error)) {
    QMessageBox::warning(this, windowTitle(), tr("The compilation could not be saved.") + "\n" + FromAnsi(error));
    return false;
  }
  AddLog(">>> COMPILATION SAVED: " + file);
  return true;
}

bool TfrmMain::OpenProject(const QString& file) {
  if (Busy()) return false;
  workflow::TProject project;
  std::string error;
  if (!workflow::LoadProject(LocalPath(file), project, error)) {
    QMessageBox::warning(this, windowTitle(), tr("The compilation could not be opened.") + "\n" + FromAnsi(error));
    return false;
  }
  btnClearLayoutClick();
  lastRemoved_.clear();
  for (const std::string& path : project.Paths) {
    const QString entry = QFile::decodeName(path.c_str());
    AddDroppedItem(entry, QFileInfo(entry).isDir());
  }
  TfrmOptions& o = *frmOptions;
  const workflow::TCompilationSettings& c = project.Compilation;
  const QString label = QString::fromStdU16String(c.Label);
  o.edtVolumeID->setText(label);
  edtLabel->setText(label);
  o.chkJolietFS->setChecked(c.Joliet);
  o.chkUDFBridge->setChecked(c.Udf);
  o.chkRockRidge->setChecked(c.RockRidge);
  o.chkFollowLinks->setChecked(c.FollowLinks);
  o.chkBootImage->setChecked(!c.BootImage.empty());
  o.edtBootImage->setText(QFile::decodeName(c.BootImage.c_str()));
  o.cbBootEmulation->setCurrentIndex(static_cast<int>(c.BootEmulation));
  o.edtBootLoadSize->setValue(c.BootLoadSectors);
  o.chkBootInfoTable->setChecked(c.BootInfoTable);
  o.edtBootCatalog->setText(QFile::decodeName(c.BootCatalog.c_str()));
  o.chkEfiBootImage->setChecked(!c.EfiBootImage.empty());
  o.edtEfiBootImage->setText(QFile::decodeName(c.EfiBootImage.c_str()));
  o.chkHybrid->setChecked(c.Hybrid);
  o.edtHybridMBR->setText(QFile::decodeName(c.HybridMBR.c_str()));
  const workflow::TDiscSettings& d = project.Disc;
  o.chkTestWrite->setChecked(d.TestWrite);
  o.chkFinalizeDisc->setChecked(d.Finalize);
  o.chkUnderrunProtection->setChecked(d.BurnProof);
  o.chkVerify->setChecked(d.Verify);
  o.chkKeepFiles->setChecked(d.KeepFilesOnDisc);
  o.sCheckRename->setChecked(project.RenameLongNames);
  o.chkCheckNames->setChecked(project.CheckNames);
  ApplyOptions();
  kvnd->SetKeepOwners(c.KeepOwners);
  kvnd->SetISO9660v1999FS(c.Iso1999);
  AddLog(">>> COMPILATION OPENED: " + file);
  return true;
}

void TfrmMain::OpenContainingFolder(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

void TfrmMain::ConnectHandlers() {
  connect(cbDrives, &QComboBox::currentIndexChanged, this, &TfrmMain::cbDrivesChange);
  connect(cbSpeed, &TDropDownCombo::dropDown, this, &TfrmMain::cbSpeedDropDown);
  connect(btnLoad, &QToolButton::clicked, this, &TfrmMain::btnLoadClick);
  connect(btnEject, &QToolButton::clicked, this, &TfrmMain::btnEjectClick);
  connect(btnQuickErase, &QToolButton::clicked, this, &TfrmMain::btnQuickEraseClick);
  connect(btnQuickInfo, &QToolButton::clicked, this, &TfrmMain::btnQuickInfoClick);
  connect(btnOtherOptions, &QToolButton::clicked, this, &TfrmMain::btnOtherOptionsClick);
  connect(sBitBtn1, &QToolButton::clicked, this, &TfrmMain::sBitBtn1Click);
  connect(btnBurn, &QPushButton::clicked, this, &TfrmMain::btnBurnClick);
  connect(btnBurnISO, &QPushButton::clicked, this, &TfrmMain::btnBurnISOClick);
  connect(btnAbortBurn, &QPushButton::clicked, this, &TfrmMain::btnAbortBurnClick);
  connect(btnClearLayout, &QPushButton::clicked, this, &TfrmMain::btnClearLayoutClick);
  connect(files, &QListWidget::itemDoubleClicked, this, [this] { filesDblClick(); });
  connect(files, &QListWidget::itemSelectionChanged, this, &TfrmMain::SyncActions);
  connect(files->model(), &QAbstractItemModel::rowsInserted, this, &TfrmMain::UpdateBurnButtons);
  connect(files->model(), &QAbstractItemModel::rowsRemoved, this, &TfrmMain::UpdateBurnButtons);
  connect(files->model(), &QAbstractItemModel::modelReset, this, &TfrmMain::UpdateBurnButtons);
  connect(btnAdd, &QPushButton::clicked, this, &TfrmMain::AddBrowserSelection);
  connect(btnRemove, &QPushButton::clicked, this, &TfrmMain::RemoveSelectedEntries);
  connect(actAddSelection, &QAction::triggered, this, &TfrmMain::AddBrowserSelection);
  connect(actRemove, &QAction::triggered, this, &TfrmMain::RemoveSelectedEntries);
  connect(actUndoRemove, &QAction::triggered, this, &TfrmMain::UndoRemove);
  connect(actOpenContaining, &QAction::triggered, this, [this] {
    if (QListWidgetItem* item = files->currentItem()) OpenContainingFolder(item->text());
  });
  connect(actAddFiles, &QAction::triggered, this, [this] {
    for (const QString& path : QFileDialog::getOpenFileNames(this, tr("Add Files"), browser->CurrentFolder())) {
      AddDroppedItem(path, false);
    }
  });
  connect(actAddFolder, &QAction::triggered, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Add Folder"), browser->CurrentFolder());
    if (!folder.isEmpty()) AddDroppedItem(folder, true);
  });
  // The drive list takes the focus: the arrow keys choose, Alt+Down opens it.
  connect(actChooseDrive, &QAction::triggered, this, [this] { cbDrives->setFocus(Qt::ShortcutFocusReason); });
  connect(actQuit, &QAction::triggered, this, &QWidget::close);
  const QString projects = tr("Ombrel compilations (*.ombrel);;All Files (*)");
  connect(actSaveProject, &QAction::triggered, this, [this, projects] {
    QString file = QFileDialog::getSaveFileName(this, tr("Save Compilation"), browser->CurrentFolder(), projects);
    if (file.isEmpty()) return;
    if (QFileInfo(file).suffix().isEmpty()) file += ".ombrel";
    SaveProject(file);
  });
  connect(actOpenProject, &QAction::triggered, this, [this, projects] {
    const QString file = QFileDialog::getOpenFileName(this, tr("Open Compilation"), browser->CurrentFolder(), projects);
    if (!file.isEmpty()) OpenProject(file);
  });
  connect(sComboBox1, &QComboBox::currentIndexChanged, this, &TfrmMain::sComboBox1Change);
  connect(lblWebSite, &TClickLabel::clicked, this, [] { QDesktopServices::openUrl(QUrl(kHomePage)); });
  connect(actClearLog, &QAction::triggered, Memo1, &QPlainTextEdit::clear);
  connect(Memo1, &QPlainTextEdit::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(Memo1);
    menu.addAction(actClearLog);
    menu.exec(Memo1->viewport()->mapToGlobal(at));
  });
  connect(tmrWrite, &QTimer::timeout, this, &TfrmMain::tmrWriteTimer);
  connect(tmrErase, &QTimer::timeout, this, &TfrmMain::tmrEraseTimer);
  connect(Timer1, &QTimer::timeout, this, &TfrmMain::Timer1Timer);
}

void TfrmMain::AddVirtualDrives(const std::vector<std::string>& specs) {
  uint8_t target = 1;
  for (const std::string& spec : specs) {
    std::string error;
    std::shared_ptr<platform::VirtualDrive> drive = platform::VirtualDrive::FromSpec(spec, error);
    if (!drive) {
      AddLog(">>> VIRTUAL DRIVE NOT ADDED: " + FromAnsi(error));
      continue;
    }
    drive->SetAddress(platform::ScsiAddress{0, target++, 0});
    kvnd->AddVirtualDrive(std::move(drive));
  }
}

void TfrmMain::ReportInaccessibleDrives(const std::string& deviceFolder) {
  for (const TInaccessibleDrive& drive : FindInaccessibleDrives(deviceFolder)) {
    AddLog(FromAnsi(InaccessibleDriveMessage(drive)));
  }
}

void TfrmMain::FormCreate(const TStartOptions& options) {
  TotalEstimatedSize = 0;
  cbSpeed->addItem(tr("Max"));
  cbSpeed->setCurrentIndex(0);
  AddVirtualDrives(options.VirtualDrives);
  kvnd->UseSystemDrives(options.SystemDrives);
  kvnd->ScanDevices(false, "", "");
  ReportInaccessibleDrives(options.DeviceFolder);
  for (int i = 0; i < kvnd->GetDeviceCount(); ++i) {
    cbDrives->addItem(DriveEntryText(kvnd->GetDeviceName(static_cast<uint8_t>(i))));
  }
  cbDrives->addItem(kImageFileEntry);
  cbDrives->setCurrentIndex(0);
  kvnd->PollUnitReady();
  kvnd->SetVolumeID("My Volume");
  if (!IsImageFileEntrySelected()) kvnd->SelectDevice(static_cast<uint8_t>(cbDrives->currentIndex()));
  UpdateBurnButtons();
  if (!options.IsoImage.empty()) PreselectIsoImage(QFile::decodeName(options.IsoImage.c_str()));
}

bool TfrmMain::IsImageFileEntrySelected() const { return cbDrives->currentIndex() == cbDrives->count() - 1; }

// Burn writes to a drive that can write, or saves an image file; Burn ISO
// needs a drive.
void TfrmMain::UpdateBurnButtons() {
  const bool imageFile = IsImageFileEntrySelected();
  btnBurnISO->setEnabled(!imageFile);
  // An empty compilation would spend a session on an empty volume.
  btnBurn->setEnabled(files->count() > 0 && !Busy() && (imageFile || kvnd->IsWriter()));
  SyncActions();
}

void TfrmMain::tmrWriteTimer() { UpdateProgress(kvnd->GetState()); }

void TfrmMain::UpdateProgress(uint16_t State) {
  const uint16_t state = kvnd->GetState();
  if (State == 11) {
    const int64_t total = kvnd->GetSmartRefTotal(), position = kvnd->GetSmartRefPosition();
    SetBar(pb, total, position);
    lblSize->setText(ProgressSizeText(position, total, 0, false));
  } else if (state == 1 || state == 4) {
    const int64_t total = kvnd->GetSectorsToWrite(), position = kvnd->GetSectorsWritten();
    SetBar(pb, total, position);
    const double speed = kvnd->GetActualWriteSpeed();
    lblSize->setText(ProgressSizeText(position, total, speed, speed < 65535));
    // The medium's type as the job found it: the drive takes no other
    // command while it records.
    const bool toDisc = job_ && job_->Request().Target == workflow::TTarget::Disc;
    // The speed beside its bar, the time left on the progress bar.
    const QStringList parts =
        toDisc ? SpeedAndTimeLeftText(position, total, speed, workflow::SpeedUnit(job_->Medium().Type)).split(", ")
               : QStringList();
    lblTimeLeft->setText(parts.size() == 3 ? parts[0] + "\n" + parts[1] : QString());
    pb->setTextVisible(parts.size() == 3);
    pb->setFormat(parts.value(2));
    pbWriteSpeed->setValue(std::clamp<int>(kvnd->GetActualWriteSpeed(), 0, pbWriteSpeed->maximum()));
    SetBar(scs, kvnd->CacheSize(), kvnd->GetCacheUsed() / 1048576);
    SetBar(dbs, kvnd->GetDriveBufferSize(), kvnd->GetDriveBufferUsed());
  } else if (state == engine::esVerifying) {
    const int64_t total = kvnd->GetSectorsToWrite(), position = kvnd->GetVerifyPosition();
    SetBar(pb, total, position);
    lblSize->setText(ProgressSizeText(position, total, 0, false));
  }
  lblStatus->setText(StateText(state));
  emit statusShown(lblStatus->text());
}

void TfrmMain::EnableControls(bool Enabled) {
  for (QWidget* control : std::initializer_list<QWidget*>{cbDrives, cbSpeed, btnLoad, btnEject, btnQuickErase,
                                                          sBitBtn1, btnQuickInfo, btnOtherOptions, btnBurnISO,
                                                          btnBurn}) {
    control->setEnabled(Enabled);
  }
}

void TfrmMain::Delay(int Milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(Milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

void TfrmMain::AddLog(const QString& line) {
  Memo1->appendPlainText(line);
  emit logLineAdded(line);
}

QStringList TfrmMain::LogLines() const {
  const QString text = Memo1->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

void TfrmMain::StopRunningOperation() {
  if (preparation_) {
    // Questions the preparation would still ask are answered no.
    jobHandler_->Dismiss();
    job_->Cancel();
    while (preparation_) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  }
  if (!operationRunning_) return;
  if (job_) job_->Cancel();
  kvnd->Abort();
  while (operationRunning_) kvnd->MessageWindow()->WaitAndProcess(std::chrono::milliseconds(100));
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Room for the names: the width the bar takes with them, plus the margins.
  constexpr int kWideEnough = 1260;
  const Qt::ToolButtonStyle style = width() >= kWideEnough ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly;
  for (QToolButton* button : {btnLoad, btnEject, btnQuickErase, btnQuickInfo, btnOtherOptions, sBitBtn1}) {
    button->setToolButtonStyle(style);
  }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  const bool writesDisc =
      erasing_ || (job_ && operationRunning_ && job_->Request().Target == workflow::TTarget::Disc);
  if (writesDisc && !ConfirmStop(erasing_ ? tr("An erase is running. Stop it and close?")
                                          : tr("A disc is being written. Abort the recording and close?"),
                                 erasing_ ? tr("Stop and Close") : tr("Abort and Close"))) {
    event->ignore();
    return;
  }
  // The engine's threads work on the component's records: they end first.
  StopRunningOperation();
  frmInfo->close();
  event->accept();
}

// ---------------------------------------------------------------------------
// Compilation panel

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched != files->viewport()) {
    const QEvent::Type type = event->type();
    if (type == QEvent::EnabledChange || type == QEvent::ShowToParent || type == QEvent::HideToParent) SyncActions();
    return QMainWindow::eventFilter(watched, event);
  }
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (filesDragOver(drag->source(), drag->mimeData())) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!filesDragOver(drop->source(), drop->mimeData())) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      filesDragDrop(drop->source(), drop->mimeData());
      return true;
    }
    default:
      return QMainWindow::eventFilter(watched, event);
  }
}

bool TfrmMain::filesDragOver(const QObject* source, const QMimeData* mime) const {
  if (browser->IsTreeSource(source) || browser->IsListSource(source)) return true;
  // Files and folders from the desktop's file manager: local ones only.
  if (!mime || !mime->hasUrls() || mime->urls().isEmpty()) return false;
  const QList<QUrl> urls = mime->urls();
  return std::all_of(urls.begin(), urls.end(), [](const QUrl& url) { return url.isLocalFile(); });
}

void TfrmMain::filesDragDrop(const QObject* source, const QMimeData* mime) {
  if (browser->IsTreeSource(source)) {
    const QString folder = browser->SelectedTreeFolder();
    if (!folder.isEmpty()) AddDroppedItem(folder, true);
    return;
  }
  if (browser->IsListSource(source)) {
    for (const TShellBrowser::TEntry& entry : browser->SelectedListEntries()) AddDroppedItem(entry.Path, entry.IsFolder);
    return;
  }
  for (const QUrl& url : mime->urls()) {
    const QString path = url.toLocalFile();
    AddDroppedItem(path, QFileInfo(path).isDir());
  }
}

void TfrmMain::AddDroppedItem(QString path, bool isFolder) {
  if (isFolder) {
    sizeCounter_->Count(LocalPath(path), [this](int64_t size) { AddToEstimate(size); });
  } else {
    AddToEstimate(std::max<int64_t>(FileSize(LocalPath(path)), 0));
  }
  if (path.size() > 1 && path.endsWith('/')) path.chop(1);
  files->addItem(path);
}

void TfrmMain::InsertEntry(int row, const QString& path, bool isFolder) {
  AddDroppedItem(path, isFolder);
  QListWidgetItem* item = files->takeItem(files->count() - 1);
  files->insertItem(std::clamp(row, 0, files->count()), item);
  item->setSelected(true);
}

void TfrmMain::AddToEstimate(int64_t bytes) {
  TotalEstimatedSize += bytes;
  ShowEstimate();
}

void TfrmMain::ShowEstimate() {
  lblSize->setText(tr("Total Estimated Size: %1 MB")
                       .arg(FormatMegabytes(static_cast<double>(TotalEstimatedSize) / 1048576.0)));
  ShowCapacity();
  emit estimateShown(TotalEstimatedSize);
}

void TfrmMain::RefreshMediumRoom() {
  if (Busy()) return;
  mediumRoom_ = -1;
  if (!IsImageFileEntrySelected() && MediumReady() && kvnd->IsWritable()) mediumRoom_ = kvnd->GetFreeBlocks();
  ShowFilesOnDisc();
  ShowCapacity();
}

void TfrmMain::ShowFilesOnDisc() {
  std::vector<TDiscTreeModel::TOnDisc> shown;
  // What the recording imports: the last session of a disc it appends to
  // (a DVD-RW is formatted anew instead), when the options keep it.
  const bool appends = mediumRoom_ >= 0 && kvnd->GetTotalBlocks() > mediumRoom_ &&
                       !workflow::IsDvdRw(kvnd->GetMediaType()) && frmOptions && frmOptions->chkKeepFiles->isChecked();
  if (appends) {
    std::vector<engine::TImportedEntry> entries;
    engine::TImportOutcome outcome;
    if (kvnd->ListLastSession(entries, outcome)) {
      shown.reserve(entries.size());
      for (const engine::TImportedEntry& entry : entries) {
        shown.push_back({QString::fromStdU16String(entry.Path), entry.Folder, entry.Link,
                         static_cast<int64_t>(std::min<uint64_t>(entry.Size, INT64_MAX))});
      }
    } else {
      kvnd->GetLastErrorText();  // the refusal or the drive's sense: the next job reads its own
    }
  }
  discModel->SetOnDisc(shown);
}

bool TfrmMain::MediumReady() {
  // The drive reports a medium change (06/28) or a reset once after a load
  // or a job: asked again, it answers for the medium. No medium is final.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (kvnd->TestUnitReady()) return true;
    if (kvnd->DescribeLastSense().starts_with("02/3A")) return false;
  }
  return false;
}

void TfrmMain::ShowCapacity() {
  const double used = static_cast<double>(std::max<int64_t>(TotalEstimatedSize, 0)) / 1048576.0;
  if (mediumRoom_ < 0) {
    pbCapacity->setRange(0, 1);
    pbCapacity->setValue(0);
    pbCapacity->setFormat((IsImageFileEntrySelected() ? tr("%1 MB (image file)") : tr("%1 MB (no writable disc in the drive)"))
                              .arg(FormatMegabytes(used)));
    return;
  }
  const double room = static_cast<double>(mediumRoom_) * 2048.0 / 1048576.0;
  pbCapacity->setRange(0, 1000);
  pbCapacity->setValue(room > 0 ? static_cast<int>(std::min(used / room, 1.0) * 1000) : 1000);
  QString text = (used > room ? tr("%1 MB of %2 MB free: too much for this disc") : tr("%1 MB of %2 MB free"))
                     .arg(FormatMegabytes(used), FormatMegabytes(room));
  // Files kept from the disc take no new room: their data stays where it is.
  QString tip = tr("The compilation against the room on the disc");
  if (const int64_t onDisc = discModel->OnDiscSize(); onDisc > 0) {
    const QString megabytes = FormatMegabytes(static_cast<double>(onDisc) / 1048576.0);
    text += tr(" (+%1 MB on disc)").arg(megabytes);
    tip += "\n" + tr("The disc holds %1 MB already, which the recording keeps without taking new room.").arg(megabytes);
  }
  pbCapacity->setFormat(text);
  pbCapacity->setToolTip(tip);
}

void TfrmMain::filesDblClick() {
  QListWidgetItem* item = files->currentItem();
  if (!item) return;
  const QString path = item->text();
  const QFileInfo info(path);
  if (info.isDir()) {
    sizeCounter_->Count(LocalPath(path), [this](int64_t size) { AddToEstimate(-size); });
  } else if (info.exists()) {
    TotalEstimatedSize -= std::max<int64_t>(FileSize(LocalPath(path)), 0);
  }
  ShowEstimate();
  delete files->takeItem(files->row(item));
}

void TfrmMain::AddBrowserSelection() {
  if (Busy()) return;
  const std::vector<TShellBrowser::TEntry> entries = browser->SelectedListEntries();
  // The list's selection when the list has the focus or any; else the
  // folder chosen in the tree.
  if (!entries.empty() && !browser->folderTree->hasFocus()) {
    for (const TShellBrowser::TEntry& entry : entries) AddDroppedItem(entry.Path, entry.IsFolder);
    return;
  }
  const QString folder = browser->SelectedTreeFolder();
  if (!folder.isEmpty()) AddDroppedItem(folder, true);
}

void TfrmMain::RemoveSelectedEntries() {
  if (Busy()) return;
  std::vector<int> rows;
  for (const QListWidgetItem* item : files->selectedItems()) rows.push_back(files->row(item));
  if (rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  lastRemoved_.clear();
  // From the last row up, so that the rows noted stay true for Undo.
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    files->setCurrentRow(*row, QItemSelectionModel::ClearAndSelect);
    lastRemoved_.insert(lastRemoved_.begin(), {*row, files->item(*row)->text()});
    filesDblClick();
  }
  SyncActions();
}

void TfrmMain::UndoRemove() {
  if (Busy() || lastRemoved_.empty()) return;
  files->clearSelection();
  for (const auto& [row, path] : lastRemoved_) InsertEntry(row, path, QFileInfo(path).isDir());
  lastRemoved_.clear();
  SyncActions();
}

void TfrmMain::btnClearLayoutClick() {
  // Clear All is a removal too: Undo brings the list back.
  lastRemoved_.clear();
  for (int row = 0; row < files->count(); ++row) lastRemoved_.push_back({row, files->item(row)->text()});
  files->clear();
  sizeCounter_->Cancel();
  TotalEstimatedSize = 0;
  lblSize->setText(" ");
}

void TfrmMain::sComboBox1Change(int index) {
  static const TViewStyle kStyles[] = {TViewStyle::Icons, TViewStyle::List, TViewStyle::Report,
                                       TViewStyle::SmallIcons};
  if (index >= 0 && index < static_cast<int>(std::size(kStyles))) browser->SetViewStyle(kStyles[index]);
}

// ---------------------------------------------------------------------------
// Burn and image workflow

void TfrmMain::btnBurnClick() {
  if (Busy() || files->count() == 0) return;
  // The image file is named before anything is prepared; cancelling the
  // dialog starts nothing.
  std::string imageFile;
  if (IsImageFileEntrySelected()) {
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) return;
    imageFile = LocalPath(SaveDialog1->selectedFiles().first());
  }
  ApplyOptions();
  workflow::TRecordingRequest request = MakeRequest();
  if (IsImageFileEntrySelected()) {
    request.Target = workflow::TTarget::ImageFile;
    request.ImageFile = imageFile;
  } else {
    ApplySelectedSpeed();
    lMaxSpeed->setText(QString::number(kvnd->GetWriteSpeed()) + " kB/s");
    pbWriteSpeed->setMaximum(std::max(kvnd->GetWriteSpeed(), 1));
  }
  RunJob(std::move(request));
}

void TfrmMain::ApplyOptions() {
  kvnd->SetTestWrite(frmOptions->chkTestWrite->isChecked());
  kvnd->SetUDFBridge(frmOptions->chkUDFBridge->isChecked());
  kvnd->SetFinalizeDisc(frmOptions->chkFinalizeDisc->isChecked());
  kvnd->SetJolietFileSystem(frmOptions->chkJolietFS->isChecked());
  kvnd->SetRockRidge(frmOptions->chkRockRidge->isChecked());
  kvnd->SetBurnProof(frmOptions->chkUnderrunProtection->isChecked());
  kvnd->SetVerify(frmOptions->chkVerify->isChecked());
  kvnd->SetVolumeIDW(ToWide(frmOptions->edtVolumeID->text()));
  kvnd->SetCacheSize(CacheSizeFromText(frmOptions->edtCacheSize->text()));
}

void TfrmMain::ShowRecordingStarted(const QString& message) {
  operationRunning_ = true;
  tmrWrite->start();
  EnableControls(false);
  AddLog(LogTimePrefix() + message);
  btnAbortBurn->setVisible(true);
}

workflow::TRecordingRequest TfrmMain::MakeRequest() const {
  const TfrmOptions& o = *frmOptions;
  workflow::TRecordingRequest request;
  for (int i = 0; i < files->count(); ++i) request.Paths.push_back(LocalPath(files->item(i)->text()));
  workflow::TCompilationSettings& c = request.Compilation;
  c.Label = ToWide(o.edtVolumeID->text());
  c.Joliet = o.chkJolietFS->isChecked();
  c.Udf = o.chkUDFBridge->isChecked();
  c.RockRidge = o.chkRockRidge->isChecked();
  c.KeepOwners = kvnd->KeepOwners();
  c.FollowLinks = o.chkFollowLinks->isChecked();
  c.Iso1999 = kvnd->ISO9660v1999FS();
  c.CacheSizeMB = CacheSizeFromText(o.edtCacheSize->text());
  if (o.chkBootImage->isChecked()) c.BootImage = LocalPath(o.edtBootImage->text());
  c.BootEmulation = static_cast<workflow::TBootEmulation>(o.cbBootEmulation->currentIndex());
  c.BootLoadSectors = static_cast<uint16_t>(o.edtBootLoadSize->value());
  c.BootInfoTable = o.chkBootInfoTable->isChecked();
  c.BootCatalog = BootCatalogPath(o.edtBootCatalog->text());
  if (o.chkEfiBootImage->isChecked()) c.EfiBootImage = LocalPath(o.edtEfiBootImage->text());
  c.Hybrid = o.chkHybrid->isChecked();
  if (c.Hybrid) c.HybridMBR = LocalPath(o.edtHybridMBR->text());
  c.Dedupe = bGSR->isChecked();
  workflow::TDiscSettings& d = request.Disc;
  d.TestWrite = o.chkTestWrite->isChecked();
  d.Finalize = o.chkFinalizeDisc->isChecked();
  d.BurnProof = o.chkUnderrunProtection->isChecked();
  d.Verify = o.chkVerify->isChecked();
  d.SpeedKBs = -1;  // set from the speed list beforehand
  d.KeepFilesOnDisc = o.chkKeepFiles->isChecked();
  request.CheckNames = o.chkCheckNames->isChecked();
  request.CheckIso9660Names = o.chkShortNames->isChecked();
  request.PathsMayHaveChanged = true;
  // The preparation runs off the GUI thread: the rename rule takes the
  // option's value now rather than reading the dialog from there.
  if (o.sCheckRename->isChecked()) {
    request.LongNamesShortened = true;
    request.AddFile = [fit = LongNamesHeld()](engine::TKorvendPro*, const char16_t* path,
                                              engine::WIN32_FIND_DATAW& fd, bool&) {
      if (fit) {
        FitLongName(path, fd);
      } else {
        ShortenLongName(path, fd);
      }
    };
  }
  return request;
}

bool TfrmMain::Busy() const { return operationRunning_ || preparation_ != nullptr || ejecting_ || discJobRunning_; }

// The preparation (reading the disc, adding the files, the check and the
// layout) runs on a thread of its own; the window shows that it is busy and
// Abort ends it.
void TfrmMain::RunJob(workflow::TRecordingRequest request) {
  job_ = std::make_unique<workflow::TRecordingJob>(*kvnd, std::move(request), *jobHandler_);
  EnableControls(false);
  btnAbortBurn->setVisible(true);
  pb->setRange(0, 0);  // busy
  ShowPreparationStep(StateText(uint16_t{engine::esPreparing}));
  preparation_ = QThread::create([this] { prepared_ = job_->Prepare(); });
  connect(preparation_, &QThread::finished, this, &TfrmMain::PreparationEnded);
  preparation_->start();
}

void TfrmMain::ShowPreparationStep(const QString& text) {
  if (!preparation_) return;
  lblStatus->setText(text);
  emit statusShown(text);
}

void TfrmMain::PreparationEnded() {
  preparation_->wait();
  delete preparation_;
  preparation_ = nullptr;
  pb->setRange(0, 100);
  pb->setValue(0);
  if (!prepared_) {
    LogRefusal(*job_);
    EndJob();
    return;
  }
  const bool imageFile = job_->Request().Target == workflow::TTarget::ImageFile;
  if (!imageFile) sleepInhibitor_.Hold(desktop::kRecordingReason);
  if (job_->Start()) {
    ShowRecordingStarted(imageFile ? " >>> BUILDING ISO FILE ..."
                                   : job_->Request().SourceImage.empty() ? " >>> WRITING DISC ... "
                                                                         : " >>> WRITING ISO IMAGE TO DISC ... ");
    return;
  }
  if (!imageFile) sleepInhibitor_.Release();
  LogRefusal(*job_);
  EndJob();
}

void TfrmMain::EndJob() {
  job_.reset();
  btnAbortBurn->setVisible(false);
  EnableControls(true);
  UpdateBurnButtons();
  RefreshMediumRoom();
  lblStatus->setText(StateText(uint16_t{engine::esIdle}));
  emit jobRefused();
}

// Why nothing was written, in the log.
void TfrmMain::LogRefusal(const workflow::TRecordingJob& job) {
  const QString prefix = LogTimePrefix();
  const QString text = FromAnsi(job.RefusalText());
  const bool imageFile = job.Request().Target == workflow::TTarget::ImageFile;
  switch (job.Refusal()) {
    case workflow::TRefusal::TooLarge:
      AddLog(prefix + " >>> Data exceeds the size of the media ... Aborting... ");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      AddLog(">>> Ready ");
      return;
    case workflow::TRefusal::Declined:
      AddLog(prefix + " >>> BURN CANCELLED: " + text + ".");
      return;
    case workflow::TRefusal::Cancelled:
      AddLog(prefix + " >>> BURN CANCELLED: Aborted by user. Nothing was written.");
      return;
    case workflow::TRefusal::LeftOut:
      AddLog(prefix + " >>> BURN CANCELLED: " + text + "; nothing was written.");
      return;
    case workflow::TRefusal::ImportFailed:
      AddLog(prefix + " >>> IMPORTING SESSION FAILED (" + FromAnsi(kvnd->GetImportOutcome().Problem) +
             "). Aborting... ");
      return;
    case workflow::TRefusal::UdfHidesOldFiles:
      AddLog(prefix +
             " >>> UDF Bridge cannot show the files already on the disc: clear \"Keep files already on the disc\" "
             "or \"UDF Bridge\". Aborting... ");
      return;
    case workflow::TRefusal::LayoutFailed:
      AddLog((imageFile ? ">>> BUILDING ISO FAILED. Error: " : ">>> WRITE FAILED. Error: ") + text);
      return;
    case workflow::TRefusal::StartFailed: {
      const workflow::TEngineError& error = job.StartError();
      const QString failed = imageFile ? ">>> BUILDING ISO FAILED. Error: "
                             : job.Request().SourceImage.empty() ? ">>> WRITE FAILED. Error: "
                                                                 : ">>> WRITE ISO IMAGE START FAILED. Error: ";
      AddLog(failed + FromAnsi(error.Text));
      LogSenseAdvice(SenseAdviceLine(error));
      return;
    }
    default:
      AddLog(prefix + " >>> CANNOT BURN: " + text + ". Aborting... ");
      return;
  }
}

void TfrmMain::btnBurnISOClick() {
  if (IsImageFileEntrySelected()) {
    QMessageBox::information(this, windowTitle(), tr("Please select another drive"));
    return;
  }
  if (Busy()) return;
  if (od->exec() != QDialog::Accepted || od->selectedFiles().isEmpty()) return;
  // The image's published checksum is checked first; a mismatch ends here.
  frmBurnIso->SetImage(od->selectedFiles().first());
  if (frmBurnIso->exec() != QDialog::Accepted) return;
  RecordImageFile(frmBurnIso->Image(), /*verify=*/false);
}

bool TfrmMain::RecordImageFile(const QString& image, bool verify) {
  if (IsImageFileEntrySelected() || Busy()) return false;
  ApplyOptions();
  workflow::TRecordingRequest request = MakeRequest();
  request.Paths.clear();
  request.SourceImage = LocalPath(image);
  // Neither a speed nor the free space of the compilation's checks: an
  // image file is written as it is, from sector 0.
  request.Disc.OverwriteDvdRw = false;
  if (verify) request.Disc.Verify = true;
  RunJob(std::move(request));
  return true;
}

void TfrmMain::SetDiscJobRunning(bool running) {
  discJobRunning_ = running;
  EnableControls(!running);
  if (!running) {
    UpdateBurnButtons();
    RefreshMediumRoom();
  }
}

void TfrmMain::ShowSaveDiscImage() {
  if (!frmSaveDisc->Running()) frmSaveDisc->FillDrives();
  frmSaveDisc->show();
  frmSaveDisc->raise();
  frmSaveDisc->activateWindow();
}

void TfrmMain::ShowCopyDisc() {
  if (!frmCopyDisc->Running()) frmCopyDisc->FillDrives();
  frmCopyDisc->show();
  frmCopyDisc->raise();
  frmCopyDisc->activateWindow();
}

QString TfrmMain::WhatStoppingLeaves() const {
  if (erasing_) return tr("The disc is left partly erased: erase it again before you use it.");
  if (!job_ || !operationRunning_) return tr("Nothing has been written yet: the disc stays as it is.");
  const uint8_t type = job_->Medium().Type;
  const bool rewritable = workflow::IsOverwritableMedium(type) || workflow::IsDvdRw(type) ||
                          type == engine::mtCDRW;
  const bool heldData = job_->Medium().Used > 0 && job_->Placement() != workflow::TPlacement::FormatsAnew;
  QString text = tr("The disc will not hold the new files.");
  if (!rewritable) text += tr(" The part written so far is used up and cannot be written again.");
  if (heldData) text += tr(" What the disc held before stays readable.");
  if (rewritable) text += tr(" The disc can be erased and written again.");
  return text;
}

bool TfrmMain::ConfirmStop(const QString& question, const QString& stopCaption) {
  QMessageBox box(QMessageBox::Warning, windowTitle(), question, QMessageBox::NoButton, this);
  box.setInformativeText(WhatStoppingLeaves());
  QPushButton* stop = box.addButton(stopCaption, QMessageBox::DestructiveRole);
  QPushButton* goOn = box.addButton(erasing_ ? tr("Continue Erasing") : tr("Continue Recording"), QMessageBox::RejectRole);
  box.setDefaultButton(goOn);
  box.setEscapeButton(goOn);
  box.exec();
  return box.clickedButton() == stop;
}

void TfrmMain::btnAbortBurnClick() {
  // Once a disc is being written, stopping spends it: ask first. The
  // preparation and the saving of an image file stop at once, as nothing
  // is lost.
  const bool writesDisc =
      job_ && operationRunning_ && job_->Request().Target == workflow::TTarget::Disc;
  if (writesDisc && !ConfirmStop(tr("Abort the recording?"), tr("Abort Recording"))) return;
  // The recording may have ended while the question was open.
  if (writesDisc && !operationRunning_) return;
  if (job_) {
    job_->Cancel();
  } else {
    kvnd->Abort();
  }
}

QString TfrmMain::SenseAdviceLine() const {
  const std::string sense = kvnd->DescribeLastSense();
  if (sense.empty()) return {};
  const std::string advice = kvnd->AdviseOnLastSense();
  return ">>> DRIVE SAYS " + FromAnsi(sense) + (advice.empty() ? QString() : ". " + FromAnsi(advice));
}

QString TfrmMain::SenseAdviceLine(const workflow::TEngineError& error) {
  if (error.Sense.empty()) return {};
  return ">>> DRIVE SAYS " + FromAnsi(error.Sense) + (error.Advice.empty() ? QString() : ". " + FromAnsi(error.Advice));
}

void TfrmMain::LogSenseAdvice(const QString& line) {
  if (!line.isEmpty()) AddLog(line);
}

void TfrmMain::NotifyWhenInactive(const QString& summary, const QString& body) {
  if (isActiveWindow()) return;
  desktop::Notify(summary.toStdString(), body.toStdString());
}

void TfrmMain::ShowEnding(bool failed, const QString& text, const QString& detail) {
  if (!endNotice) {
    endNotice = new QMessageBox(this);
    endNotice->setWindowModality(Qt::NonModal);
    endNotice->setStandardButtons(QMessageBox::Ok);
  }
  endNotice->setWindowTitle(windowTitle());
  endNotice->setIcon(failed ? QMessageBox::Warning : QMessageBox::Information);
  endNotice->setText(text);
  endNotice->setInformativeText(detail);
  endNotice->show();
  endNotice->raise();
}

void TfrmMain::PreselectIsoImage(const QString& path) {
  const QFileInfo image(path);
  if (!image.isFile()) {
    AddLog(">>> ISO IMAGE NOT FOUND: " + image.absoluteFilePath());
    return;
  }
  od->setDirectory(image.absolutePath());
  od->selectFile(image.absoluteFilePath());
  AddLog(">>> ISO IMAGE SELECTED FOR BURN ISO: " + image.absoluteFilePath());
  BringToFront();
}

void TfrmMain::BringToFront() {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  emit broughtToFront();
}

void TfrmMain::kvndWriteDone(engine::TKorvendPro*, uint8_t, bool WriteFailed) {
  // A start given up reports once more; its refusal is in the log already.
  if (!operationRunning_ || !job_) return;
  operationRunning_ = false;
  sleepInhibitor_.Release();
  pb->setValue(0);
  btnAbortBurn->setVisible(false);
  const bool imageFile = job_->Request().Target == workflow::TTarget::ImageFile;
  const QString imagePath = QFile::decodeName(job_->Request().ImageFile.c_str());
  const QString written =
      FormatMegabytes(static_cast<double>(kvnd->GetSectorsToWrite()) * 2048.0 / 1048576.0) + tr(" MB");
  const workflow::TRecordingReport report = job_->Finish(WriteFailed);
  job_.reset();
  lblTimeLeft->clear();
  pb->setTextVisible(false);
  if (WriteFailed) {
    const QString advice = SenseAdviceLine(report.Error);
    const QString error = FromAnsi(report.Error.Text);
    AddLog(LogTimePrefix() + " >>> WRITE DONE WITH ERROR (" + error + ").");
    LogSenseAdvice(advice);
    if (!report.MediumText.empty()) AddLog(">>> " + FromAnsi(report.MediumText));
    NotifyWhenInactive(imageFile ? tr("Saving the ISO image failed") : tr("Recording failed"),
                       advice.isEmpty() ? error : error + "\n" + advice);
    const bool aborted = report.Error.Text == "Aborted by user";
    ShowEnding(true,
               imageFile ? (aborted ? tr("Saving the ISO image was aborted.") : tr("The ISO image could not be saved."))
                         : (aborted ? tr("The recording was aborted.") : tr("The recording failed.")),
               (aborted ? QString() : error + (advice.isEmpty() ? QString() : "\n" + advice) + "\n") +
                   (imageFile ? tr("No image file was made; a file of that name stays as it was.")
                              : FromAnsi(report.MediumText)));
  } else {
    const bool verified = !report.VerifyText.empty() && !report.VerifyFailed;
    ShowEnding(report.VerifyFailed,
               (imageFile ? (verified ? tr("ISO image saved: %1, verified.")
                                      : report.VerifyFailed ? tr("ISO image saved: %1, but the verify found a difference.")
                                                            : tr("ISO image saved: %1."))
                          : (verified ? tr("Disc written: %1, verified.")
                                      : report.VerifyFailed ? tr("Disc written: %1, but the verify found a difference.")
                                                            : tr("Disc written: %1.")))
                   .arg(written),
               report.VerifyFailed ? FromAnsi(report.VerifyText)
               : imageFile         ? imagePath
                                   : tr("The disc in %1 is ready.").arg(cbDrives->currentText()));
    AddLog(LogTimePrefix() + " >>> WRITE DONE.");
    NotifyWhenInactive(imageFile ? tr("ISO image saved") : tr("Recording finished"),
                       imageFile ? tr("The image file is complete.")
                                 : tr("The disc in %1 is written.").arg(cbDrives->currentText()));
  }
  EnableControls(true);
  UpdateBurnButtons();
  UpdateProgress(0);
  tmrWrite->stop();
  RefreshMediumRoom();
  Timer1->start();
  pbWriteSpeed->setValue(0);
  emit writeDone(WriteFailed);
}

void TfrmMain::Timer1Timer() {
  Timer1->stop();
  // A recording started since then keeps its disc in the drive.
  if (Busy()) return;
  if (frmOptions->sCheckEject->isChecked() && !IsImageFileEntrySelected()) {
    // The window stays responsive while it waits, but starts nothing.
    ejecting_ = true;
    EnableControls(false);
    Delay(2000);
    kvnd->EjectMedia(true);
    ejecting_ = false;
    EnableControls(true);
    UpdateBurnButtons();
    RefreshMediumRoom();
  }
}

void TfrmMain::ShortenLongName(const char16_t* Path, engine::WIN32_FIND_DATAW& fd) {
  constexpr size_t kLongestKept = 60;
  const std::u16string_view name(fd.cFileName);
  if (name.size() <= kLongestKept) return;
  const std::u16string shortened = ShortenedLongName(name, Path ? std::u16string_view(Path) : std::u16string_view());
  const size_t length = std::min(shortened.size(), std::size(fd.cFileName) - 1);
  std::copy_n(shortened.begin(), length, fd.cFileName);
  fd.cFileName[length] = 0;
}

void TfrmMain::FitLongName(const char16_t* Path, engine::WIN32_FIND_DATAW& fd) {
  const std::u16string fitted =
      FittedLongName(std::u16string_view(fd.cFileName), Path ? std::u16string_view(Path) : std::u16string_view());
  const size_t length = std::min(fitted.size(), std::size(fd.cFileName) - 1);
  std::copy_n(fitted.begin(), length, fd.cFileName);
  fd.cFileName[length] = 0;
}

bool TfrmMain::LongNamesHeld() const {
  return frmOptions->chkRockRidge->isChecked() || frmOptions->chkUDFBridge->isChecked();
}

void TfrmMain::kvndAddFile(engine::TKorvendPro*, const char16_t* Path, engine::WIN32_FIND_DATAW& fd, bool&) {
  if (!frmOptions->sCheckRename->isChecked()) return;
  if (LongNamesHeld()) {
    FitLongName(Path, fd);
  } else {
    ShortenLongName(Path, fd);
  }
}

void TfrmMain::kvndGenerateSmartReferencesDone(engine::TKorvendPro*, bool Failed, int64_t CanSaveBytes) {
  // Linking runs inside the recording job's preparation, which goes on.
  if (Failed) AddLog(" >>> SMART REFERENCE GENERATION FAILED, ABORTING");
  if (job_) job_->SmartReferencesDone(Failed, CanSaveBytes);
}

// Raised before kvndWriteDone when the recording was read back.
void TfrmMain::kvndVerifyDone(engine::TKorvendPro*, uint8_t, int32_t, bool Failed) {
  if (!Failed) {
    AddLog(LogTimePrefix() + " >>> VERIFY DONE.");
    return;
  }
  QString detail = FromAnsi(kvnd->GetVerifyText());
  detail.remove(QStringLiteral("Verify failed: "));
  AddLog(LogTimePrefix() + " >>> VERIFY FAILED (" + detail + ").");
}

// ---------------------------------------------------------------------------
// Drive panel

void TfrmMain::cbDrivesChange(int index) {
  if (index < 0) return;
  if (!IsImageFileEntrySelected()) kvnd->SelectDevice(static_cast<uint8_t>(index));
  UpdateBurnButtons();
  RefreshMediumRoom();
}

void TfrmMain::cbSpeedDropDown() {
  const int remembered = cbSpeed->currentIndex();
  cbSpeed->clear();
  for (const std::string& item : workflow::ProbeSpeedList(*kvnd)) cbSpeed->addItem(FromAnsi(item));
  cbSpeed->setCurrentIndex(remembered >= 0 && remembered < cbSpeed->count() ? remembered : 0);
}

void TfrmMain::ApplySelectedSpeed() {
  const QString item = cbSpeed->currentText();
  uint16_t speed = 0;
  if (cbSpeed->currentIndex() != 0) {  // the first entry is the drive's fastest
    const int multiple = item.section('x', 0, 0).toInt();
    speed = workflow::SpeedOfMultiple(multiple, workflow::SpeedUnit(kvnd->GetMediaType()));
  }
  kvnd->SetSpeed(speed, speed);
}

void TfrmMain::btnLoadClick() {
  kvnd->LoadMedia(true);
  RefreshMediumRoom();
}

void TfrmMain::btnEjectClick() {
  kvnd->SynchronizeCache();
  kvnd->EjectMedia(true);
  RefreshMediumRoom();
}

bool TfrmMain::ConfirmErase(bool& quick) {
  const uint8_t type = kvnd->GetMediaType();
  const int64_t total = std::max(kvnd->GetTotalBlocks(), 0);
  const int64_t used = std::max<int64_t>(total - int64_t{kvnd->GetFreeBlocks()}, 0);
  const QString medium = FromAnsi(workflow::MediaDisplayName(type));
  QString holds = used > 0 ? tr("It is a %1 holding %2 of data, which erasing loses for good.")
                                 .arg(medium, FromAnsi(workflow::FormatBlocksAsMegabytes(static_cast<uint64_t>(used))))
                           : tr("It is a %1 that holds no data.").arg(medium);
  QMessageBox box(QMessageBox::Question, windowTitle(), tr("Erase the disc in %1?").arg(cbDrives->currentText()),
                  QMessageBox::NoButton, this);
  box.setInformativeText(holds + "\n\n" +
                         tr("A quick erase takes a minute or two and makes the disc blank. A full erase "
                            "overwrites every sector and can take as long as writing the whole disc."));
  QPushButton* quickButton = box.addButton(tr("&Quick Erase"), QMessageBox::DestructiveRole);
  QPushButton* fullButton = box.addButton(tr("&Full Erase"), QMessageBox::DestructiveRole);
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  quick = box.clickedButton() == quickButton;
  return box.clickedButton() == quickButton || box.clickedButton() == fullButton;
}

void TfrmMain::btnQuickEraseClick() {
  if (Busy()) return;
  // A tray left open is closed and the attention after a load taken.
  if (!workflow::MakeDriveReady(*kvnd)) {
    AddLog(">>> DRIVE NOT READY.");
    LogSenseAdvice(SenseAdviceLine());
    return;
  }
  if (!kvnd->IsErasable()) {
    AddLog(">>> DISC IS NOT ERASABLE.");
    return;
  }
  bool quick = true;
  if (!ConfirmErase(quick)) return;
  EnableControls(false);
  ApplySelectedSpeed();
  pb->setMaximum(100);
  lblSize->setText(" ");  // the last recording's figures
  lblTimeLeft->clear();
  AddLog(">>> ERASING DISC ...");
  sleepInhibitor_.Hold(desktop::kErasingReason);
  operationRunning_ = kvnd->EraseDisc(quick);
  erasing_ = operationRunning_;
  if (!operationRunning_) sleepInhibitor_.Release();
  tmrErase->start();
}

void TfrmMain::tmrEraseTimer() {
  pb->setValue(std::clamp(pb->value() + EraseStep, 0, 100));
  if (pb->value() == 100) {
    EraseStep = -1;
  } else if (pb->value() == 0) {
    EraseStep = 1;
  }
  lblStatus->setText(StateText(kvnd->GetState()));
  emit statusShown(lblStatus->text());
}

void TfrmMain::kvndEraseDone(engine::TKorvendPro*, uint8_t, bool EraseFailed) {
  operationRunning_ = false;
  erasing_ = false;
  sleepInhibitor_.Release();
  tmrErase->stop();
  pb->setValue(0);
  AddLog(EraseFailed ? ">>> ERASE DONE WITH ERROR." : ">>> ERASE DONE.");
  const QString advice = EraseFailed ? SenseAdviceLine() : QString();
  LogSenseAdvice(advice);
  ShowEnding(EraseFailed, EraseFailed ? tr("The disc could not be erased.") : tr("Disc erased: it is blank now."),
             advice.isEmpty() ? QString() : advice.mid(4));
  NotifyWhenInactive(EraseFailed ? tr("Erase failed") : tr("Erase finished"),
                     (EraseFailed ? tr("The disc in %1 could not be erased.") : tr("The disc in %1 is erased."))
                         .arg(cbDrives->currentText()));
  EnableControls(true);
  UpdateBurnButtons();
  RefreshMediumRoom();
  lblStatus->setText(tr("IDLE"));
  emit eraseDone(EraseFailed);
}

void TfrmMain::FillMediaInfos() {
  TFrmInfos& infos = *FrmInfos;
  const bool ready = kvnd->TestUnitReady();
  infos.CheckTestUnitReady->setChecked(ready);
  const uint8_t type = kvnd->GetMediaType();
  // An empty drive says so rather than naming an UNKNOWN medium.
  infos.LabelDiscIs->setText(!ready && type == engine::mtUNKNOWN ? tr("No disc in the drive")
                                                                 : FromAnsi(workflow::MediaDisplayName(type)));
  infos.CheckErasable->setChecked(kvnd->IsErasable());
  infos.CheckWritable->setChecked(kvnd->IsWritable());
  infos.LabelTotalBlocksOnDisc->setText(
      FromAnsi(workflow::FormatBlocksAsMegabytes(static_cast<uint64_t>(std::max(kvnd->GetTotalBlocks(), 0)))));
  infos.LabelFreeBlocksOnDisc->setText(FromAnsi(workflow::FormatBlocksAsMegabytes(kvnd->GetFreeBlocks())));
  const std::pair<QLabel*, int32_t> speeds[] = {
      {infos.LabelMaxWriteSpeed, kvnd->GetMaxWriteSpeed()},
      {infos.LabelReadSpeed, kvnd->GetReadSpeed()},
      {infos.LabelWriteSpeed, kvnd->GetWriteSpeed()},
      {infos.LabelDeviceMaxReadSpeed, kvnd->GetDeviceMaxReadSpeed()},
      {infos.LabelDeviceMaxWriteSpeed, kvnd->GetDeviceMaxWriteSpeed()},
  };
  for (const auto& [label, speed] : speeds) label->setText(" " + FromAnsi(workflow::FormatSpeed(speed)));
  for (const auto& [capability, box] : infos.CapabilityBoxes()) box->setChecked(kvnd->DeviceCapability(capability) != 0);
}

void TfrmMain::btnQuickInfoClick() {
  // As a job does: a tray left open (by "Eject after complete") is closed
  // and the medium change it reports taken, so that the window shows the
  // disc rather than an empty drive.
  workflow::MakeDriveReady(*kvnd);
  RefreshMediumRoom();
  FillMediaInfos();
  FrmInfos->exec();
}

// ---------------------------------------------------------------------------
// Options dialog and about box

void TfrmMain::btnOtherOptionsClick() {
  TfrmOptions& options = *frmOptions;
  options.chkTestWrite->setChecked(kvnd->TestWrite());
  options.chkUDFBridge->setChecked(kvnd->UDFBridge());
  options.chkFinalizeDisc->setChecked(kvnd->FinalizeDisc());
  options.chkJolietFS->setChecked(kvnd->JolietFileSystem());
  options.chkRockRidge->setChecked(kvnd->RockRidge());
  options.chkUnderrunProtection->setChecked(kvnd->BurnProof());
  options.chkVerify->setChecked(kvnd->Verify());
  options.edtVolumeID->setText(FromAnsi(kvnd->VolumeID()));
  options.edtCacheSize->setText(QString::number(kvnd->CacheSize()));
  options.edtBootImage->setText(FromAnsi(kvnd->BootImage()));
  if (!kvnd->BootImage().empty()) options.chkBootImage->setChecked(true);
  options.RememberSettings();
  // OK hands the settings to the engine; Cancel and the close box leave
  // everything as it was.
  if (options.exec() == QDialog::Accepted) {
    ApplyOptions();
    RefreshMediumRoom();  // "Keep files already on the disc" decides what the disc tree shows
  } else {
    options.RestoreSettings();
  }
  edtLabel->setText(options.edtVolumeID->text());
}

void TfrmMain::sBitBtn1Click() {
  frmInfo->show();
  frmInfo->raise();
}

}  // namespace app
