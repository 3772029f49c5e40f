#include "shell/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

#include "net/ftp_url.h"
#include "shell/display_text.h"
#include "shell/message_box.h"
#include "shell/shell_texts.h"
#include "support/modal.h"

namespace sondrel {
namespace {

using guitest::ClickButton;
using guitest::WhenModalOpens;

QString Q(std::string_view text) { return DisplayText(text); }

template <typename T>
T* Child(QWidget* window, const char* name) {
  T* child = window->findChild<T*>(QLatin1String(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

QString Field(QWidget* window, const char* name) {
  QLineEdit* edit = Child<QLineEdit>(window, name);
  return edit != nullptr ? edit->text() : QString();
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(AskEntryTest, RefusesAddressesWithoutHttpOrFtpAndStaysOpen) {
  const char* refused[] = {"www.host.com/music/a.mp3", "host.com", "mailto:me@host.com",
                           "http://", "https://", "gopher://host.com/a.mp3", ""};
  std::string url = "old";
  std::string name = "old name";
  int warnings = 0;
  WhenModalOpens([&](QWidget* dialog) {
    QLineEdit* edUrl = Child<QLineEdit>(dialog, "EdUrl");
    QLineEdit* edName = Child<QLineEdit>(dialog, "EdName");
    ASSERT_NE(edUrl, nullptr);
    ASSERT_NE(edName, nullptr);
    for (const char* address : refused) {
      SCOPED_TRACE(address);
      edUrl->setText(QString::fromLatin1(address));
      edName->setFocus();
      QString caption;
      QString text;
      WhenModalOpens([&](QWidget* box) {
        caption = box->windowTitle();
        text = guitest::MessageText(box);
        auto* messageBox = qobject_cast<QMessageBox*>(box);
        if (messageBox != nullptr && messageBox->icon() == QMessageBox::Warning) ++warnings;
        ClickButton(box, QStringLiteral("OK"));
      });
      ClickButton(dialog, QStringLiteral("&OK"));
      EXPECT_EQ(text, Q(shell_texts::kEntryDialogUrlWarning));
      EXPECT_EQ(caption, Q(shell_texts::kProgramName));
      EXPECT_TRUE(dialog->isVisible());
      EXPECT_EQ(dialog->focusWidget(), edUrl);
    }
    edUrl->setText(QStringLiteral("ftp://ftp.host.com/pub/a.mp3"));
    edName->setText(QStringLiteral("A song"));
    ClickButton(dialog, QStringLiteral("&OK"));
  });
  EXPECT_TRUE(AskEntry(nullptr, url, name, "Add Entry"));
  EXPECT_EQ(warnings, static_cast<int>(std::size(refused)));
  EXPECT_EQ(url, "ftp://ftp.host.com/pub/a.mp3");
  EXPECT_EQ(name, "A song");
}

TEST(AskEntryTest, AcceptedFieldsAreStoredWithinTheirLimits) {
  struct Case {
    std::string typedUrl;
    std::string typedName;
    std::string url;
    std::string name;
  };
  const std::string longUrl = "http://host.com/" + Repeat("\xC3\xA9", 1000);  // 2016 bytes
  const Case cases[] = {
      {"HTTP://Host.com/a.mp3", "", "HTTP://Host.com/a.mp3", ""},
      {"https://archive.example/download/x/a%20b.ogg", "",
       "https://archive.example/download/x/a%20b.ogg", ""},
      {"HTTPS://Host.com:8443/a.mp3", "", "HTTPS://Host.com:8443/a.mp3", ""},
      {"  ftp://user:pw@ftp.host.com:2121/a.mp3 \t", "Name",
       "ftp://user:pw@ftp.host.com:2121/a.mp3", "Name"},
      // Cut in bytes, never inside a character: 16 + 2 * 991 = 1998 bytes of URL.
      {longUrl, Repeat("\xC3\xA9", 600), longUrl.substr(0, 1998), Repeat("\xC3\xA9", 511)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedUrl.substr(0, 40));
    std::string url;
    std::string name;
    WhenModalOpens([&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add Entry"));
      Child<QLineEdit>(dialog, "EdUrl")->setText(QString::fromUtf8(c.typedUrl.c_str()));
      Child<QLineEdit>(dialog, "EdName")->setText(QString::fromUtf8(c.typedName.c_str()));
      ClickButton(dialog, QStringLiteral("&OK"));
    });
    EXPECT_TRUE(AskEntry(nullptr, url, name, "Add Entry"));
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(name, c.name);
    EXPECT_LE(url.size(), kMaxEntryUrl);
    EXPECT_LE(name.size(), kMaxEntryName);
  }
}

TEST(AskEntryTest, CancelLeavesTheFieldsAlone) {
  std::string url = "http://host.com/a.mp3";
  std::string name = "A";
  WhenModalOpens([](QWidget* dialog) {
    EXPECT_EQ(Field(dialog, "EdUrl"), QStringLiteral("http://host.com/a.mp3"));
    EXPECT_EQ(Field(dialog, "EdName"), QStringLiteral("A"));
    Child<QLineEdit>(dialog, "EdUrl")->setText(QStringLiteral("http://other.com/"));
    ClickButton(dialog, QStringLiteral("&Cancel"));
  });
  EXPECT_FALSE(AskEntry(nullptr, url, name, "Add Entry"));
  EXPECT_EQ(url, "http://host.com/a.mp3");
  EXPECT_EQ(name, "A");
}

TEST(AskFindTest, CancelKeepsTextAndFlag) {
  std::string text = "old words";
  bool select = true;
  WhenModalOpens([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Find"));
    EXPECT_EQ(Field(dialog, "EdFind"), QStringLiteral("old words"));
    EXPECT_TRUE(Child<QCheckBox>(dialog, "CBSelect")->isChecked());
    Child<QLineEdit>(dialog, "EdFind")->setText(QStringLiteral("new"));
    Child<QCheckBox>(dialog, "CBSelect")->setChecked(false);
    ClickButton(dialog, QStringLiteral("&Cancel"));
  });
  EXPECT_FALSE(AskFind(nullptr, text, kFindTextBuffer, select));
  EXPECT_EQ(text, "old words");
  EXPECT_TRUE(select);
}

TEST(AskFindTest, OkStoresTextCutToTheBufferAndFlag) {
  struct Case {
    std::size_t size;
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {kFindTextBuffer, "rock OR \"live set\"", "rock OR \"live set\""},
      {kFindTextBuffer, std::string(kMaxFindText + 20, 'x'), std::string(kMaxFindText, 'x')},
      {5, "abcdefgh", "abcd"},
      {5, "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},  // 4 bytes hold two letters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::string text;
    bool select = false;
    WhenModalOpens([&](QWidget* dialog) {
      Child<QLineEdit>(dialog, "EdFind")->setText(QString::fromUtf8(c.typed.c_str()));
      Child<QCheckBox>(dialog, "CBSelect")->setChecked(true);
      ClickButton(dialog, QStringLiteral("&OK"));
    });
    EXPECT_TRUE(AskFind(nullptr, text, c.size, select));
    EXPECT_EQ(text, c.stored);
    EXPECT_TRUE(select);
  }
}

TEST(EntryViewTest, FtpEntryShowsTheLoginParts) {
  struct Case {
    const char* url;
    const char* server;
    const char* port;
    const char* user;
    const char* dir;
    const char* file;
  };
  const Case cases[] = {
      {"ftp://ftp.host.com/pub/music/a.mp3", "ftp.host.com", "21", "anonymous", "/pub/music",
       "a.mp3"},
      {"ftp://joe:secret@ftp.host.com:2121/a.mp3", "ftp.host.com", "2121", "joe", "/", "a.mp3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    FtpAddress address;
    ASSERT_EQ(FtpUrlParts(c.url, address), 1);
    WhenModalOpens([&](QWidget* dialog) {
      EXPECT_EQ(dialog->windowTitle(), Q(shell_texts::kFtpEntryCaption));
      EXPECT_EQ(Field(dialog, "EdUrl"), QString::fromLatin1(c.url));
      EXPECT_EQ(Field(dialog, "EdServer"), QString::fromLatin1(c.server));
      EXPECT_EQ(Field(dialog, "EdPort"), QString::fromLatin1(c.port));
      EXPECT_EQ(Field(dialog, "EdUser"), QString::fromLatin1(c.user));
      EXPECT_EQ(Field(dialog, "EdPass"), Q(address.password));
      EXPECT_EQ(Field(dialog, "EdDir"), QString::fromLatin1(c.dir));
      EXPECT_EQ(Field(dialog, "EdFile"), QString::fromLatin1(c.file));
      for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) EXPECT_TRUE(edit->isReadOnly());
      ClickButton(dialog, QStringLiteral("&Close"));
    });
    ShowFtpEntry(nullptr, c.url);
  }
}

TEST(EntryViewTest, HttpEntryShowsServerAndPathOnly) {
  const char* url = "http://www.host.com:8080/dir/a.mp3;type=a?q=1#top";
  WhenModalOpens([&](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), Q(shell_texts::kHttpEntryCaption));
    EXPECT_EQ(Field(dialog, "EdUrl"), QString::fromLatin1(url));
    EXPECT_EQ(Field(dialog, "EdServer"), QStringLiteral("www.host.com:8080"));
    EXPECT_EQ(Field(dialog, "EdPath"), QStringLiteral("/dir/a.mp3"));
    ClickButton(dialog, QStringLiteral("&Close"));
  });
  ShowHttpEntry(nullptr, url);
}

TEST(AboutTest, ShowsCaptionAndTextAsPlainText) {
  WhenModalOpens([](QWidget* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("About"));
    QLabel* label = Child<QLabel>(dialog, "Id1");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("<i>Sondrel</i>\n\nMusic search"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    ClickButton(dialog, QStringLiteral("&OK"));
  });
  ShowAbout(nullptr, "About", "<i>Sondrel</i>\n\nMusic search");
}

}  // namespace
}  // namespace sondrel
