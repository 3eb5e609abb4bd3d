// The desktop's dark or light preference: read from a stand-in of the
// desktop portal on a private session bus in both shapes portals answer
// in, followed live, and the look's own palette kept where the portal
// has no preference or does not answer. Icons are drawn at the pixel
// ratio they are asked for, in an ink that follows the palette.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtTest>

#include "GuiSupport.h"
#include "app/ColourSchemePortal.h"
#include "app/Looks.h"
#include "app/Options.h"
#include "support/PrivateBus.h"
#include "support/ScopedEnv.h"

Q_DECLARE_METATYPE(app::TColourScheme)

namespace {

using namespace std::chrono_literals;
using app::TColourScheme;
using testing_support::BusStandIn;

bool DarkWindow(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

// The portal stand-in's change of the setting, as the desktop makes it.
void SetPortalScheme(uint scheme) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                     "org.ombrel.StandIn", "SetColorScheme");
  call << scheme;
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
  QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
}

// The lightness of the Eject glyph's triangle (drawn in the ink).
int EjectInkLightness(const QIcon& icon) {
  const QImage image = icon.pixmap(QSize(32, 32)).toImage();
  return image.pixelColor(image.width() / 2, image.height() * 2 / 5).lightness();
}

}  // namespace

class ColourSchemeTest : public QObject {
  Q_OBJECT

  // One bus for the whole program: Qt connects to the session bus once.
  testing_support::PrivateBus bus_;
  std::unique_ptr<testing_support::ScopedEnv> sessionBus_;

  // The scheme the portal object settles on after its start, with the
  // method the stand-in was asked by (empty when none).
  struct TSettled {
    std::optional<TColourScheme> Scheme;
    QString Method;
  };
  TSettled StartPortal(const BusStandIn* standIn) {
    app::TColourSchemePortal portal;
    QObject::connect(&portal, &app::TColourSchemePortal::schemeChanged, &app::ApplyColourScheme);
    portal.Start();
    if (!QTest::qWaitFor([&] { return !portal.Waiting(); }, 20000)) qFatal("the portal question was not answered");
    QString method;
    if (standIn) {
      for (const std::string& line : standIn->Calls().LinesStartingWith("read ")) method += QString::fromStdString(line) + ";";
    }
    return {portal.Scheme(), method};
  }

 private slots:
  void initTestCase() {
    QVERIFY(bus_.Running());
    sessionBus_ = std::make_unique<testing_support::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", bus_.Address());
    QVERIFY(QDBusConnection::sessionBus().isConnected());
  }

  void init() {
    app::ApplyLook(app::TLook::Ombrel);
    app::ApplyColourScheme(TColourScheme::NoPreference);
  }

  void portalValuesInEveryWrapping_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<TColourScheme>("scheme");
    const auto wrapped = [](QVariant value, int times) {
      for (int i = 0; i < times; ++i) value = QVariant::fromValue(QDBusVariant(value));
      return value;
    };
    QTest::newRow("dark, bare") << QVariant(1u) << TColourScheme::Dark;
    QTest::newRow("dark, once") << wrapped(1u, 1) << TColourScheme::Dark;
    QTest::newRow("dark, twice") << wrapped(1u, 2) << TColourScheme::Dark;
    QTest::newRow("light, twice") << wrapped(2u, 2) << TColourScheme::Light;
    QTest::newRow("none") << wrapped(0u, 2) << TColourScheme::NoPreference;
    QTest::newRow("out of range") << wrapped(7u, 2) << TColourScheme::NoPreference;
    QTest::newRow("a text") << wrapped(QString("1"), 2) << TColourScheme::NoPreference;
    QTest::newRow("a fraction") << wrapped(1.0, 1) << TColourScheme::NoPreference;
    QTest::newRow("wrapped too deep") << wrapped(1u, 9) << TColourScheme::NoPreference;
    QTest::newRow("nothing") << QVariant() << TColourScheme::NoPreference;
  }
  void portalValuesInEveryWrapping() {
    QFETCH(QVariant, value);
    QFETCH(TColourScheme, scheme);
    QCOMPARE(app::ColourSchemeFromPortalValue(value), scheme);
  }

  // Debian 12's portal has Read alone (the value in two variants); later
  // ones answer ReadOne. Light and no preference keep the look's palette.
  void theStartingSchemeComesFromEitherPortal_data() {
    QTest::addColumn<QString>("service");
    QTest::addColumn<TColourScheme>("scheme");
    QTest::addColumn<QString>("asked");
    const QString readOne = "read ReadOne org.freedesktop.appearance color-scheme;";
    const QString read = "read Read org.freedesktop.appearance color-scheme;";
    QTest::newRow("Debian 12 portal, dark") << "portal=1" << TColourScheme::Dark << read;
    QTest::newRow("Debian 12 portal, light") << "portal=2" << TColourScheme::Light << read;
    QTest::newRow("Debian 12 portal, none") << "portal=0" << TColourScheme::NoPreference << read;
    QTest::newRow("later portal, dark") << "portal2=1" << TColourScheme::Dark << readOne;
    QTest::newRow("later portal, light") << "portal2=2" << TColourScheme::Light << readOne;
  }
  void theStartingSchemeComesFromEitherPortal() {
    QFETCH(QString, service);
    QFETCH(TColourScheme, scheme);
    QFETCH(QString, asked);
    const QPalette own = QApplication::palette();
    BusStandIn portal(bus_, service.toStdString());
    QVERIFY(portal.Ready());
    const TSettled settled = StartPortal(&portal);
    QCOMPARE(settled.Scheme, std::optional<TColourScheme>(scheme));
    QCOMPARE(settled.Method, asked);
    QCOMPARE(app::CurrentColourScheme(), scheme);
    QCOMPARE(DarkWindow(QApplication::palette()), scheme == TColourScheme::Dark);
    if (scheme != TColourScheme::Dark) QVERIFY(QApplication::palette() == own);
  }

  void withoutAPortalThePaletteStays() {
    const QPalette own = QApplication::palette();
    const TSettled settled = StartPortal(nullptr);
    QVERIFY(!settled.Scheme.has_value());
    QCOMPARE(app::CurrentColourScheme(), TColourScheme::NoPreference);
    QVERIFY(QApplication::palette() == own);
  }

  // The window and its glyphs follow the desktop's change while open, in
  // both looks; no preference gives each look its own palette back.
  void aChangeOnTheDesktopIsFollowedLive() {
    QTemporaryDir scratch;
    BusStandIn standIn(bus_, "portal=2");
    QVERIFY(standIn.Ready());
    app::TColourSchemePortal portal;
    QObject::connect(&portal, &app::TColourSchemePortal::schemeChanged, &app::ApplyColourScheme);
    portal.Start();
    QTRY_VERIFY_WITH_TIMEOUT(portal.Scheme() == TColourScheme::Light, 20000);
    auto window = guitest::MainWindowWithDrive(scratch.filePath("disc.img"), "cdr", scratch.path());
    window->show();
    const QPalette ombrel = window->palette();
    const QIcon eject = app::DrawnGlyph(app::TGlyph::Eject);
    const int lightInk = EjectInkLightness(eject);
    QVERIFY(!DarkWindow(ombrel));

    SetPortalScheme(1);
    QTRY_VERIFY_WITH_TIMEOUT(DarkWindow(window->palette()), 20000);
    QVERIFY2(EjectInkLightness(eject) > lightInk + 60, "the glyph keeps its dark ink on a dark window");
    QTRY_VERIFY(window->frmOptions->palette() == window->palette());
    // The compilation and the log too, not white boxes on a dark window.
    QVERIFY(window->files->palette().color(QPalette::Base).lightness() < 128);
    QVERIFY(window->Memo1->palette().color(QPalette::Base).lightness() < 128);

    // Widgets take a new palette from the event loop.
    app::ApplyLook(app::TLook::Desktop);
    QTest::qWait(50);
    QVERIFY(DarkWindow(window->palette()));

    SetPortalScheme(0);
    QTRY_COMPARE_WITH_TIMEOUT(app::CurrentColourScheme(), TColourScheme::NoPreference, 20000);
    QTRY_VERIFY(!DarkWindow(window->palette()));
    app::ApplyLook(app::TLook::Ombrel);
    QTRY_VERIFY(window->palette() == ombrel);
    QCOMPARE(EjectInkLightness(eject), lightInk);
  }

  // At a device pixel ratio of 2 a glyph is drawn with twice the pixels,
  // not enlarged from the small one.
  void glyphsAreDrawnAtTheRatioAskedFor() {
    const QIcon icon = app::GlyphIcon(app::TGlyph::Erase);
    const QPixmap single = icon.pixmap(QSize(18, 18), 1.0);
    const QPixmap twice = icon.pixmap(QSize(18, 18), 2.0);
    QCOMPARE(single.size(), QSize(18, 18));
    QCOMPARE(twice.size(), QSize(36, 36));
    QCOMPARE(twice.devicePixelRatio(), 2.0);
    // The enlarged small one has blocks of equal pixels; the drawn one has
    // more distinct colours along its edges.
    const QImage drawn = twice.toImage();
    const QImage enlarged = single.toImage().scaled(36, 36, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QVERIFY(drawn != enlarged);
    QVERIFY(!icon.pixmap(QSize(18, 18), 1.0, QIcon::Disabled).isNull());
  }
};

// Qt delivers the session bus's signals only once the application's event
// loop runs, so the tests run from inside it.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  ColourSchemeTest test;
  int status = 1;
  QTimer::singleShot(0, &application, [&] {
    status = QTest::qExec(&test, argc, argv);
    QApplication::exit(status);
  });
  QApplication::exec();
  return status;
}
#include "colour_scheme_test.moc"
