// The about box: the program's name and version over a picture, and a link
// to the project's home page.
#pragma once

#include <QDialog>
#include <QLabel>

#include "app/Widgets.h"

namespace app {

class TfrmInfo : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmInfo(QWidget* parent = nullptr);

  TClickLabel* Image1;
  QLabel* Label1;  // title
  QLabel* lblVersion;
  QLabel* Label3;  // second line
  TClickLabel* Label4;  // link to the home page

 public slots:
  void FormShow();
  void Image1Click();
  void Label4Click();

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace app
