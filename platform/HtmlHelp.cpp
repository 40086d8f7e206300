/*
 * Opens CHM help archives through chmlib and shows their pages in one viewer window per archive.
 * CChmFile reads objects by path, pulls entries out of the archive's "/#SYSTEM" object and picks a
 * start page. The viewer's browser asks it for every page and image through loadResource. HtmlHelp
 * keeps the viewers in a map keyed by absolute file path with QPointer values, so a viewer deleted
 * on close leaves a null slot that the next display request fills again.
 */
#include "HtmlHelp.h"

#include <chm_lib.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QKeySequence>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

CChmFile::CChmFile(const std::string& path) {
    // chmlib opens anything; make sure it is a plain readable file first.
    const QFileInfo info(QString::fromStdString(path));
    // On failure the archive stays unopened, so Read, Pages and everything built on them come back
    // empty or false.
    if (!info.isFile() || !info.isReadable()) return;
    m_file = chm_open(path.c_str());
}

CChmFile::~CChmFile() {
    if (m_file) chm_close(m_file);
}

bool CChmFile::Read(const std::string& path, std::string* data) const {
    if (!m_file) return false;
    chmUnitInfo ui{};
    if (chm_resolve_object(m_file, path.c_str(), &ui) != CHM_RESOLVE_SUCCESS) return false;
    // The object is read whole from offset 0. A shorter read shrinks the buffer to what arrived,
    // and an empty object succeeds with empty data.
    std::string buf(static_cast<size_t>(ui.length), '\0');
    if (ui.length > 0) {
        const LONGINT64 got = chm_retrieve_object(m_file, &ui, reinterpret_cast<unsigned char*>(buf.data()), 0,
                                                  static_cast<LONGINT64>(ui.length));
        if (got < 0) return false;
        buf.resize(static_cast<size_t>(got));
    }
    // With a null data, the call only tells whether the object exists, which DefaultTopic relies
    // on.
    if (data) *data = std::move(buf);
    return true;
}

std::string CChmFile::SystemEntry(int code) const {
    std::string sys;
    if (!Read("/#SYSTEM", &sys) || sys.size() < 4) return {};
    // Records follow as a two-byte little-endian code, a two-byte little-endian length and the
    // value. The bytes 03 00 05 00 'H' 'e' 'l' 'p' 00 give code 3 and the value "Help", cut at its
    // first NUL; the first record with the asked code wins.
    size_t pos = 4;  // after the version
    while (pos + 4 <= sys.size()) {
        const int c = static_cast<unsigned char>(sys[pos]) | (static_cast<unsigned char>(sys[pos + 1]) << 8);
        const size_t len = static_cast<unsigned char>(sys[pos + 2]) | (static_cast<unsigned char>(sys[pos + 3]) << 8);
        pos += 4;
        // A record that runs past the object's end stops the search; the loop condition already
        // drops a tail shorter than a record header.
        if (pos + len > sys.size()) break;
        if (c == code) {
            std::string v = sys.substr(pos, len);
            const auto nul = v.find('\0');
            if (nul != std::string::npos) v.resize(nul);
            return v;
        }
        pos += len;
    }
    return {};
}

std::string CChmFile::Title() const { return SystemEntry(3); }

namespace {
int CollectPage(struct chmFile*, struct chmUnitInfo* ui, void* context) {
    auto* pages = static_cast<std::vector<std::string>*>(context);
    const std::string p = ui->path;
    // Only the text after the last dot counts, compared in lower case, so "/Intro.HTM" is kept
    // while "/a.htm/x" is not.
    const auto dot = p.rfind('.');
    if (dot != std::string::npos) {
        std::string ext = p.substr(dot);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == ".htm" || ext == ".html") pages->push_back(p);
    }
    return CHM_ENUMERATOR_CONTINUE;
}
}  // namespace

std::vector<std::string> CChmFile::Pages() const {
    std::vector<std::string> pages;
    if (m_file) chm_enumerate(m_file, CHM_ENUMERATE_NORMAL | CHM_ENUMERATE_FILES, CollectPage, &pages);
    return pages;
}

std::string CChmFile::DefaultTopic() const {
    // The entry gets a leading '/' and is used only if the archive holds it. Otherwise the first
    // enumerated page is taken, and an empty result means the archive has no page.
    std::string topic = SystemEntry(2);
    if (!topic.empty()) {
        if (topic[0] != '/') topic.insert(topic.begin(), '/');
        if (Read(topic, nullptr)) return topic;
    }
    const auto pages = Pages();
    return pages.empty() ? std::string() : pages.front();
}

// ---------------------------------------------------------------- viewer

class CHelpViewer : public QWidget {
public:
    CHelpViewer(std::unique_ptr<CChmFile> chm, std::string home) : m_chm(std::move(chm)), m_home(std::move(home)) {
        // Closing deletes the viewer, which nulls its QPointer in the viewer map.
        setAttribute(Qt::WA_DeleteOnClose);
        setObjectName(QStringLiteral("HelpViewer"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        m_browser = new Browser(this);
        m_browser->setOpenLinks(true);
        m_browser->setOpenExternalLinks(false);

        // The usual help-viewer navigation, on the tool bar and in the page's
        // context menu.
        m_back = new QAction(style()->standardIcon(QStyle::SP_ArrowBack), QStringLiteral("Back"), this);
        m_back->setObjectName(QStringLiteral("HelpBack"));
        m_back->setShortcut(QKeySequence::Back);
        m_back->setEnabled(false);
        connect(m_back, &QAction::triggered, m_browser, &QTextBrowser::backward);
        // Back and Forward follow the browser's history and are enabled only while there is
        // somewhere to go.
        connect(m_browser, &QTextBrowser::backwardAvailable, m_back, &QAction::setEnabled);
        m_forward = new QAction(style()->standardIcon(QStyle::SP_ArrowForward), QStringLiteral("Forward"), this);
        m_forward->setObjectName(QStringLiteral("HelpForward"));
        m_forward->setShortcut(QKeySequence::Forward);
        m_forward->setEnabled(false);
        connect(m_forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
        connect(m_browser, &QTextBrowser::forwardAvailable, m_forward, &QAction::setEnabled);
        m_homeAction = new QAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Home"), this);
        m_homeAction->setObjectName(QStringLiteral("HelpHome"));
        m_homeAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Home));
        connect(m_homeAction, &QAction::triggered, this, [this] { Open(m_home); });
        auto* bar = new QToolBar(this);
        bar->setObjectName(QStringLiteral("HelpToolBar"));
        bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        bar->addAction(m_back);
        bar->addAction(m_forward);
        bar->addAction(m_homeAction);
        layout->addWidget(bar);
        layout->addWidget(m_browser);
        const std::string title = m_chm->Title();
        setWindowTitle(title.empty() ? QStringLiteral("Help") : QString::fromStdString(title));
        resize(640, 480);
    }

    const std::string& Home() const { return m_home; }

    void Open(const std::string& page) {
        QUrl url;
        // Pages load under the chm scheme, so loadResource takes the path as an archive path
        // instead of resolving it against the current page.
        url.setScheme(QStringLiteral("chm"));
        url.setPath(QString::fromStdString(page));
        m_browser->setSource(url);
    }

    void Show(const std::string& page) {
        Open(page);
        // Placement happens only once, so a viewer the user has moved or resized keeps its place
        // when shown again.
        if (!m_placed) {
            m_placed = true;
            FitOnScreen();
        }
        show();
        raise();
        activateWindow();
    }

    std::string Page() const { return m_browser->source().path().toStdString(); }
    std::string Text() const { return m_browser->toPlainText().toStdString(); }

private:
    // A window manager may place a new window with its bottom off the screen
    // (under the mouse, say): the viewer opens whole, in the screen's middle.
    void FitOnScreen() {
        const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!shown) return;
        const QRect area = shown->availableGeometry();
        constexpr int kFrame = 40;  // a title bar and borders
        // With an available area of 1366 by 728 at the origin, a 640 by 480 viewer keeps its size
        // and goes to (363, 104); the 40 frame pixels are taken out of the vertical centring.
        resize(std::min(width(), area.width() - kFrame), std::min(height(), area.height() - kFrame));
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height() - kFrame) / 2);
    }

    class Browser : public QTextBrowser {
    public:
        explicit Browser(CHelpViewer* owner) : QTextBrowser(owner), m_owner(owner) {}
        QVariant loadResource(int type, const QUrl& name) override {
            QString path = name.path();
            // Relative links are resolved against the folder of the current page. From
            // "/html/intro.htm", "img/a.png" reads "/html/img/a.png" and "../b.htm" reads
            // "/b.htm".
            if (name.scheme() != QStringLiteral("chm") && name.isRelative()) {
                path = QDir::cleanPath(QFileInfo(source().path()).path() + '/' + name.path());
            }
            std::string data;
            if (m_owner->m_chm->Read(path.toStdString(), &data)) {
                // Images go to the document as raw bytes and everything else as UTF-8 text; a
                // missing object gives an empty variant.
                if (type == QTextDocument::ImageResource) return QByteArray(data.data(), int(data.size()));
                return QString::fromUtf8(data.data(), int(data.size()));
            }
            return {};
        }

    protected:
        void contextMenuEvent(QContextMenuEvent* event) override {
            // The standard menu is owned here and deleted when exec returns. The navigation
            // actions go in front of its first item with a separator after them, or stand alone
            // when the menu is empty.
            std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
            QAction* first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
            menu->insertActions(first, {m_owner->m_back, m_owner->m_forward, m_owner->m_homeAction});
            if (first) menu->insertSeparator(first);
            menu->exec(event->globalPos());
        }

    private:
        CHelpViewer* m_owner;
    };

    std::unique_ptr<CChmFile> m_chm;
    std::string m_home;
    Browser* m_browser = nullptr;
    QAction* m_back = nullptr;
    QAction* m_forward = nullptr;
    QAction* m_homeAction = nullptr;
    bool m_placed = false;
};

namespace {
std::map<std::string, QPointer<CHelpViewer>>& Viewers() {
    static std::map<std::string, QPointer<CHelpViewer>> viewers;
    return viewers;
}
std::string KeyOf(const std::string& file) {
    // Keys are absolute paths, so "help.chm" and "./help.chm" share one viewer.
    return QFileInfo(QString::fromStdString(file)).absoluteFilePath().toStdString();
}
}  // namespace

QWidget* HtmlHelp(QWidget*, const std::string& file, unsigned command, std::uintptr_t data) {
    if (command == HH_CLOSE_ALL) {
        // Only viewers still alive are closed; the whole map is emptied afterwards.
        for (auto& [key, viewer] : Viewers())
            if (viewer) viewer->close();
        Viewers().clear();
        return nullptr;
    }
    if (command != HH_DISPLAY_TOPIC) return nullptr;
    const std::string key = KeyOf(file);
    // operator[] inserts an empty slot. When the archive cannot be opened or has no page, the slot
    // is erased again, so a failed request leaves no entry behind.
    QPointer<CHelpViewer>& slot = Viewers()[key];
    if (!slot) {
        auto chm = std::make_unique<CChmFile>(file);
        if (!chm->IsOpen()) {
            Viewers().erase(key);
            return nullptr;
        }
        std::string topic = chm->DefaultTopic();
        if (topic.empty()) {
            Viewers().erase(key);
            return nullptr;
        }
        slot = new CHelpViewer(std::move(chm), topic);
        // When non-zero, data is the address of a NUL-terminated page path; zero means the start
        // page.
        slot->Show(data ? reinterpret_cast<const char*>(data) : topic);
        return slot;
    }
    // Help opened again starts at its start page; Back leads to where the
    // reader was.
    slot->Show(data ? std::string(reinterpret_cast<const char*>(data)) : slot->Home());
    return slot;
}

CHelpViewer* FindHelpViewer(const std::string& file) {
    auto it = Viewers().find(KeyOf(file));
    // Null for a file never opened and for a viewer already closed, whose QPointer has gone null.
    return it == Viewers().end() ? nullptr : it->second.data();
}

std::string HelpViewerPage(CHelpViewer* viewer) { return viewer ? viewer->Page() : std::string(); }
std::string HelpViewerText(CHelpViewer* viewer) { return viewer ? viewer->Text() : std::string(); }
