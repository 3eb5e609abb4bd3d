// The main window: drive bar, compilation list, file browser, log and
// status bar, and every handler of the burn, image and drive workflows.
// It owns the engine component and drains the component's message window
// on the GUI thread.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Browser.h"
#include "app/DiscTree.h"
#include "app/JobHandler.h"
#include "app/SizeCount.h"
#include "app/Widgets.h"
#include "desktop/SleepInhibitor.h"
#include "engine/krvKVNDPro.h"
#include "workflow/RecordingJob.h"

namespace app {

class TfrmOptions;
class TFrmInfos;
class TfrmInfo;
class TfrmCheck;
class TfrmDiscJob;
class TfrmBurnIso;

// The last entry of the drive list.
inline constexpr const char* kImageFileEntry = "ISOFile: Don't Burn, Save as ISO Image ...";

// The engine state texts, by GetState.
QString StateText(uint16_t state);
// "#,##0.00": two decimals, thousands separated by commas (1,234.57).
QString FormatMegabytes(double megabytes);
// The status bar's size text while writing; position and total in sectors,
// speed in KB/s (ignored when the position is 0).
QString ProgressSizeText(int64_t position, int64_t total, double speed, bool withSpeed);
// The time prefix of the log: minute, second and millisecond of UTC now.
QString LogTimePrefix();
// Beside the size text while writing: the speed as a multiple of the
// medium's 1x and in MB/s, and the time left ("8.0x, 10.8 MB/s, 2:31 left");
// empty before the speed is known. Position and total in sectors, speeds in KB/s.
QString SpeedAndTimeLeftText(int64_t position, int64_t total, double speedKBs, double unitKBs);
// A long name cut to 60 characters followed by the extension of path (the
// rename the "Rename filenames if needed" option asks for).
std::u16string ShortenedLongName(std::u16string_view name, std::u16string_view path);
// With Rock Ridge or UDF, which hold long names, "Rename filenames if
// needed" cuts only a name longer than the compilation can hold at all,
// extension kept, so that it is not left out; Joliet and ISO 9660 shorten
// their own names as they must.
std::u16string FittedLongName(std::u16string_view name, std::u16string_view path);

struct TStartOptions {
  // Virtual drives, "FILE[:PROFILE]", listed after the machine's drives.
  std::vector<std::string> VirtualDrives;
  // Whether the machine's own drives are scanned too.
  bool SystemDrives = true;
  // Where the machine's drive nodes are looked for when telling the user
  // about drives that cannot be opened.
  std::string DeviceFolder = "/dev";
  // An image file to preselect for Burn ISO (the file the program was
  // opened with); empty for none.
  std::string IsoImage;
};

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  explicit TfrmMain(const TStartOptions& options = TStartOptions(), QWidget* parent = nullptr);
  ~TfrmMain() override;

  std::unique_ptr<engine::TKorvendPro> kvnd;
  int64_t TotalEstimatedSize = 0;
  int EraseStep = 2;

  // The other windows, created after the main window.
  TfrmOptions* frmOptions = nullptr;
  TFrmInfos* FrmInfos = nullptr;
  TfrmInfo* frmInfo = nullptr;
  TfrmCheck* frmCheck = nullptr;  // what the check before Burn found
  TfrmDiscJob* frmSaveDisc = nullptr;  // Save Disc as Image...
  TfrmDiscJob* frmCopyDisc = nullptr;  // Copy Disc...
  TfrmBurnIso* frmBurnIso = nullptr;   // Burn ISO: the image and its checksum

  // Drive bar.
  QComboBox* cbDrives;
  TDropDownCombo* cbSpeed;
  QToolButton* btnLoad;
  QToolButton* btnEject;
  QToolButton* btnQuickErase;
  QToolButton* btnQuickInfo;
  QToolButton* btnOtherOptions;
  QToolButton* sBitBtn1;
  QPushButton* btnAbortBurn;
  QPushButton* btnBurnISO;
  QPushButton* btnBurn;
  QCheckBox* bGSR;
  // Compilation and browser.
  QPushButton* btnAdd;     // adds the browser's selection
  QPushButton* btnRemove;  // removes the compilation's selected entries
  QPushButton* btnClearLayout;
  QLineEdit* edtLabel;         // the disc label, the same as the options'
  QProgressBar* pbCapacity;    // the estimate against the room on the medium
  QListWidget* files;
  // The compilation as the disc will hold it, beside the list.
  QTreeView* discTree;
  TDiscTreeModel* discModel;
  TShellBrowser* browser;
  TClickLabel* lblWebSite;
  QComboBox* sComboBox1;
  // Log and status.
  QPlainTextEdit* Memo1;
  QAction* actClearLog;
  QLabel* lMaxSpeed;
  QProgressBar* pbWriteSpeed;
  QLabel* lblStatus;
  QProgressBar* pb;
  QLabel* lblSize;
  QLabel* lblTimeLeft;
  QProgressBar* scs;
  QProgressBar* dbs;
  // The menu bar's actions that the buttons do not already name.
  QAction* actOpenProject;
  QAction* actSaveProject;
  QAction* actAddFiles;
  QAction* actAddFolder;
  QAction* actAddSelection;
  QAction* actRemove;
  QAction* actUndoRemove;
  QAction* actOpenContaining;
  QAction* actChooseDrive;
  QAction* actBurn;
  QAction* actBurnIso;
  QAction* actAbort;
  QAction* actErase;
  QAction* actQuit;
  QAction* actSaveDiscImage;
  QAction* actCopyDisc;
  // How the last recording, image or erase ended, shown without blocking.
  QMessageBox* endNotice = nullptr;
  // Timers and dialogs.
  QTimer* tmrWrite;
  QTimer* tmrErase;
  QTimer* Timer1;
  QFileDialog* od;
  QFileDialog* SaveDialog1;

  // Start-up and status.
  void FormCreate(const TStartOptions& options);
  void UpdateProgress(uint16_t State);
  void EnableControls(bool Enabled);
  void Delay(int Milliseconds);
  void AddLog(const QString& line);
  QStringList LogLines() const;
  bool IsImageFileEntrySelected() const;

  // Compilation panel.
  bool filesDragOver(const QObject* source, const QMimeData* mime) const;
  void filesDragDrop(const QObject* source, const QMimeData* mime);
  void filesDblClick();
  // Add, Remove and their keys: the browser's selection (a folder chosen in
  // the tree when the list has none) joins the compilation; the selected
  // entries leave it, and Undo puts the last ones removed back.
  void AddBrowserSelection();
  void RemoveSelectedEntries();
  void UndoRemove();
  // Saved compilations (workflow/ProjectFile.h): the list and the options.
  bool SaveProject(const QString& file);
  bool OpenProject(const QString& file);
  // The folder holding path, shown by the desktop's file manager.
  void OpenContainingFolder(const QString& path);
  void btnClearLayoutClick();
  void sComboBox1Change(int index);
  void ShowEstimate();
  // Reads the room on the medium in the selected drive (free space after
  // what an appendable disc holds) for the capacity bar; none for the image entry.
  void RefreshMediumRoom();
  // Whether the drive holds a medium ready for work, past the medium
  // change it reports once after a load.
  bool MediumReady();
  // True while folder sizes are still being counted.
  bool CountingSizes() const { return sizeCounter_->Busy(); }

  // Burn and image workflow. Burn and Burn ISO hand the compilation list
  // and the options to a recording job (workflow/RecordingJob.h), whose
  // preparation runs on a thread of its own while the window shows it is
  // busy; its questions come as dialogs.
  void btnBurnClick();
  void btnBurnISOClick();
  // Records an image file onto the medium of the selected drive from
  // sector 0 (Burn ISO's job, with the options' verify or verify forced);
  // false when it cannot start now. Its end comes as writeDone, or as
  // jobRefused when the preparation refused it.
  bool RecordImageFile(const QString& image, bool verify);
  // A read of a disc (Save Disc as Image, Copy Disc) holds the drive: the
  // window starts nothing meanwhile.
  void SetDiscJobRunning(bool running);
  void ShowSaveDiscImage();
  void ShowCopyDisc();
  void btnAbortBurnClick();
  // What stopping now leaves on the disc, for the questions before Abort
  // and before closing the window while a disc is written or erased.
  QString WhatStoppingLeaves() const;
  // Asks before stopping what writes a disc; true to stop. question names
  // the act ("Abort the recording?").
  bool ConfirmStop(const QString& question, const QString& stopCaption);
  void ApplyOptions();
  // The compilation list and the options as a recording job takes them.
  workflow::TRecordingRequest MakeRequest() const;
  // Shows the step the preparation has reached in the status bar.
  void ShowPreparationStep(const QString& text);
  // A job prepares or records, an erase or an eject runs: nothing else starts.
  bool Busy() const;
  // The recording job's preparation runs.
  bool Preparing() const { return preparation_ != nullptr; }
  // The rename "Rename filenames if needed" asks for: a name longer than 60
  // characters is cut to 60, followed by the extension of Path.
  static void ShortenLongName(const char16_t* Path, engine::WIN32_FIND_DATAW& fd);
  // The same rule when the disc has a view that holds long names.
  static void FitLongName(const char16_t* Path, engine::WIN32_FIND_DATAW& fd);
  // Whether the options give the disc a view that holds long names.
  bool LongNamesHeld() const;
  void kvndWriteDone(engine::TKorvendPro* Sender, uint8_t DeviceId, bool WriteFailed);
  void kvndAddFile(engine::TKorvendPro* Sender, const char16_t* Path, engine::WIN32_FIND_DATAW& fd, bool& Skip);
  void kvndGenerateSmartReferencesDone(engine::TKorvendPro* Sender, bool Failed, int64_t CanSaveBytes);
  void kvndVerifyDone(engine::TKorvendPro* Sender, uint8_t DeviceId, int32_t FileId, bool Failed);
  void Timer1Timer();

  // Drive panel.
  void cbDrivesChange(int index);
  void cbSpeedDropDown();
  void ApplySelectedSpeed();
  void btnLoadClick();
  void btnEjectClick();
  void btnQuickEraseClick();
  // Asks before an erase, naming what the disc holds; quick is set to the
  // kind chosen. False when the user keeps the disc.
  bool ConfirmErase(bool& quick);
  void tmrEraseTimer();
  void kvndEraseDone(engine::TKorvendPro* Sender, uint8_t DeviceId, bool EraseFailed);
  void btnQuickInfoClick();
  void FillMediaInfos();
  void btnOtherOptionsClick();
  void sBitBtn1Click();
  void tmrWriteTimer();

  // Makes path the image Burn ISO offers first and brings the window to the
  // front (a file the program was opened with, or handed by a second start);
  // a path that is no file is only named in the log.
  void PreselectIsoImage(const QString& path);
  // Shows the window in front of the others (a second start asked for it).
  void BringToFront();

 signals:
  void logLineAdded(const QString& line);
  void writeDone(bool failed);
  // A recording job's preparation refused it (the reason is in the log).
  void jobRefused();
  void eraseDone(bool failed);
  void estimateShown(qint64 total);
  // The status bar's state text was refreshed (while recording or erasing).
  void statusShown(const QString& text);
  // Every folder size asked for has been counted (or dropped by Clear All).
  void sizesCounted();
  // The window was brought to the front for a second start.
  void broughtToFront();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The drive bar's buttons name themselves beside their glyphs when the
  // window is wide enough for it.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateControls();
  QWidget* CreateDriveBar();
  QWidget* CreateCompilationPanel();
  QTreeView* CreateDiscTree(QWidget* panel);
  QWidget* CreateBrowserPanel();
  QWidget* CreateLogArea();
  void CreateStatusBar();
  void CreateMenus();
  void AddContextMenus();
  // Keeps the menu's actions as enabled as the buttons they stand for.
  void SyncActions();
  void InsertEntry(int row, const QString& path, bool isFolder);
  void ConnectHandlers();
  void ConnectEngine();
  void AddVirtualDrives(const std::vector<std::string>& specs);
  void ReportInaccessibleDrives(const std::string& deviceFolder);
  void UpdateBurnButtons();
  void AddDroppedItem(QString path, bool isFolder);
  void AddToEstimate(int64_t bytes);
  void ShowRecordingStarted(const QString& message);
  void RunJob(workflow::TRecordingRequest request);
  void PreparationEnded();
  void EndJob();
  void LogRefusal(const workflow::TRecordingJob& job);
  static QString SenseAdviceLine(const workflow::TEngineError& error);
  // The drive's pending sense code in plain words with what to try, as a
  // log line; empty when the pending error is no sense code. Read before
  // GetLastErrorText, which clears the code.
  QString SenseAdviceLine() const;
  void LogSenseAdvice(const QString& line);
  // A desktop notification of an operation's end, sent only while the
  // window is not the active one (the user looks elsewhere).
  void NotifyWhenInactive(const QString& summary, const QString& body);
  // Says in a small window of its own how an operation ended.
  void ShowEnding(bool failed, const QString& text, const QString& detail);

  // Aborts what runs on the engine's threads and waits for its end.
  void StopRunningOperation();

  TFolderSizeCounter* sizeCounter_;
  // The entries the last removal took, with their rows, for Undo.
  std::vector<std::pair<int, QString>> lastRemoved_;
  // An erase runs.
  bool erasing_ = false;
  // A disc is read by Save Disc as Image or Copy Disc.
  bool discJobRunning_ = false;
  // Room on the medium in 2048-byte blocks; -1 when unknown (no disc, image file).
  int64_t mediumRoom_ = -1;
  void ShowCapacity();
  // Shows in the disc tree what the disc in the drive holds and the
  // recording keeps (none when it starts afresh).
  void ShowFilesOnDisc();
  // The buttons whose state the menu's actions follow.
  std::vector<QAbstractButton*> buttonsMirrored_;
  // A recording, an erase or duplicate linking runs on the engine's threads.
  bool operationRunning_ = false;
  // The recording job of Burn or Burn ISO, from its preparation to its end.
  std::unique_ptr<TAppJobHandler> jobHandler_;
  std::unique_ptr<workflow::TRecordingJob> job_;
  QThread* preparation_ = nullptr;  // while the job prepares
  std::atomic<bool> prepared_{false};
  // The tray opens after a recording: nothing starts meanwhile.
  bool ejecting_ = false;
  // Holds off sleep while a disc is written or erased.
  desktop::SleepInhibitor sleepInhibitor_;
};

}  // namespace app
