#include "analytics/Classifier.h"
#include "support/Table.h"

#include <QFile>

using namespace vesk::analytics;

namespace {

/// Adds the rows "EXPECTED: TEXT" of a file.
void addRows(const Table &row, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype colon = line.indexOf(": ");
        if (colon >= 0 && !line.startsWith('#'))
            row(line.sliced(colon + 2), QString::fromUtf8(line.first(colon)));
    }
}

} // namespace

class TestClassifier : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void client_data()
    {
        const Table row;
        row("", "desktop|Other|Other");
        row("Edg/1 Opera/9 Windows iPad Mobile", "tablet|Edge|Windows");
        row("Opera/9 SamsungBrowser Macintosh iPod", "desktop|Opera|iOS");
        row("SamsungBrowser Firefox/1 Mac OS X Android", "tablet|Samsung Internet|macOS");
        row("Firefox/1 CriOS/1 CrOS Android Tablet Mobile", "tablet|Firefox|Android");
        row("CriOS/1 Version/1 Safari/1 Linux CrOS", "desktop|Chrome|ChromeOS");
        row("Linux; Android 10 Mobile EdgA/119", "mobile|Edge|Android");
        row("iPhone; Mac OS X Version/17 EdgiOS/119", "mobile|Edge|iOS");
        row("X11; Linux Chrome/119 Safari/537 OPR/105", "desktop|Opera|Linux");
        row("Android 10 Chrome/120 Safari/537", "tablet|Chrome|Android");
        row("Macintosh; FxiOS/10 Mobi", "mobile|Firefox|macOS");
        row("Mac OS X 10_15 Version/17 Safari/605", "desktop|Safari|macOS");
        row("iPad; Mobile/15 Safari/604", "tablet|Other|iOS");
        row("Windows; Tablet PC Version/17", "tablet|Other|Windows");
        row("Edg OPR Firefox Chrome Safari Version/1 chrome/1 ipad mobile windows linux",
            "desktop|Other|Other");
    }

    void client()
    {
        QFETCH(QByteArray, text);
        const Client client = classifyClient(text);
        QTEST(joined({ client.device, client.browser, client.os }), "expected");
    }

    void crawler_data()
    {
        const Table row;
        addRows(row, QFINDTESTDATA("data/crawlers.txt"));
        row("", "No user agent");
        row("capitals, not UTF-8", "\xff\xfe GOOGLEBOT", "Googlebot");
        row("Kelvin sign is a capital k", "Slac\u212aBot", "Slackbot");
        row("dotted capital I is not an i", "B\u0130ngbot/2.0", "Other crawler");
        row("Google-InspectionTool/1.0 Googlebot/2.1", "Googlebot");
        row("BingPreview/1.0b bingbot/2.0", "Bingbot");
        for (const char *person : { "curl 8.4.0", "Wget", "Java", "Robots", "bot_1" })
            row(person, QString());
        for (const char *other : { "ExampleBot/1", "CUBOT NOTE", "Crawling", "aSPIDERb", "slurp",
                 "Scrapy", "scanner", "fetchers", "Preview" })
            row(other, "Other crawler");
    }

    void crawler()
    {
        QFETCH(QByteArray, text);
        QTEST(classifyClient(text).bot, "expected");
    }

    /// Of a referrer and, if that matters, a request target and the host of the site.
    void source_data()
    {
        const Table row;
        addRows(row, QFINDTESTDATA("data/referrers.txt"));
        for (const char *direct : { "", "plain", "/a/path?utm_source=n", "about:blank" })
            row(direct, "direct||");
        row("android-app://com.google.android.gm.x/", "referral|com.google.android.gm.x|");
        row("android-app://com.facebooklite", "referral|com.facebooklite|");
        row("android-app://", "referral||");
        row("https://WWW.Google.co.UK:443/search?q=A%20b", "search|Google|A b");
        row("https://www.yandex.com.tr/?q=b&text=a", "search|Yandex|a");
        row("https://www.bing.com/search?q=foo+bar&q=c", "search|Bing|foo+bar");
        row("https://www.baidu.com/s?q=b&wd=%E4%B8%AD", "search|Baidu|\u4e2d");
        for (const QByteArray &host : QList<QByteArray> { "images.google.com", "notgoogle.com",
                 "google.1.example", "ya.yandex.ru", "notbing.com", "bing.com.example", "yahoo.com",
                 "brave.com", "aol.com", "openai.com", "at.co", "live.com" })
            row("https://" + host + "/?q=a&text=b", "referral|" + host + '|');
        row("https://user:pass@www.www.blog.example:8080/?q=a", "referral|www.blog.example|");

        const QByteArray labels = QByteArray("\u00e9.").repeated(254); // 512 characters with "info"
        const auto many = [](const char *label, int n) { return QByteArray(label).repeated(n); };
        row("https://a@" + labels + "com:443", "referral|" + labels + "com|");
        row("https://" + labels + "info?a", "referral|" + labels + "info|");
        row("https://" + labels + "xinfo#a", "direct||");
        row("https://" + many("%61.", 600) + "com", "referral|" + many("a.", 600) + "com|");
        row("https://" + many("%C3%A9.", 257) + "c", "direct||");
        row("https://" + labels + labels + "@a.example/" + labels + labels, "referral|a.example|");

        const QByteArray a100(100, 'a');
        const QByteArray b200(200, 'b'); // most terms are cut there
        row("https://bing.com/?q=" + b200 + 'x', "search|Bing|" + b200);
        row("https://google.com/?q=" + b200 + 'x', "search|Google|" + b200 + 'x');
        row("https://yandex.com/?text=" + b200 + 'x', "search|Yandex|" + b200 + 'x');
        row(" /?utm_source=" + a100 + "x&utm_campaign=" + b200 + 'x',
            "campaign|" + a100 + '|' + b200);
        const QByteArray own = "https://example.org/ ";
        row(own + "/?a=b&utm_campaign=spring&utm_source=news", "campaign|news|spring");
        row(own + "/?%75tm_source=%C3%A9%26+b&utm_source=m", "campaign|\u00e9&+b|");
        for (const char *none : { "/?utm_campaign=spring", "/?utm_source=&utm_source=n",
                 "/?a=b?utm_source=n", "/utm_source=n", "/?UTM_SOURCE=n" })
            row(own + none, "internal||");

        for (const char *hosts : { "www.example.org/ / example.org",
                 "example.org/ / www.example.org", "a.b.example.org/ / www.example.org",
                 "Example.ORG./ / example.org", "example.org.uk/ / example.org",
                 "www.bing.com/?q=a / www.bing.com", "google.example/?q=a / google.example" })
            row(QByteArray("https://") + hosts, "internal||");
        // Names whose ending the platform trusts, and others; RFC 3492 gives the ASCII form.
        for (const QByteArray ending : { "de", "eu", "shop", "example" }) {
            const QList<QByteArray> spellings { "b\u00fccher." + ending,
                "xn--bcher-kva." + ending };
            for (const QByteArray &link : spellings) {
                for (const QByteArray &site : spellings)
                    row("https://www." + link + "/ / www." + site, "internal||");
                row("https://" + link + "x/ / " + spellings[0], "referral|" + spellings[1] + "x|");
            }
        }
        for (const QByteArray host : { "myexample.org", "example.organic", "a.example.org.uk" })
            row("https://" + host + "/ / example.org", "referral|" + host + '|');
        row("https://example.org/ / blog.example.org", "referral|example.org|");
        row("https://www.reddit.com/ / mine.reddit.com", "social|Reddit|");
    }

    void source()
    {
        QFETCH(QByteArray, text);
        const QList<QByteArray> parts = text.split(' ');
        const Source source = classifySource(
            parts[0], parts.value(1, "/a?q=b"), QString::fromUtf8(parts.value(2, "example.org")));
        QTEST(joined({ source.kind, source.name, source.searchTerms }), "expected");
    }

    void page_data()
    {
        const Table row;
        const auto rows = [&row](const QString &expected, const QString &requests) {
            for (const QString &request : requests.split(u','))
                row(request.toLatin1(), expected);
        };
        rows("page", "GET /,HEAD /,GET ,GET /blog/post-title/,GET /release-2.0/notes,GET /a.b/");
        rows("page", "GET /a.css.html,GET /INDEX.HTML,GET /OLD.Htm,GET /page.Php,GET /wp-admin");
        rows("page", "GET /WP-ADMIN/,GET /blog/wp-admin/,GET /api,GET /blog/feed,GET /blog/feed/a");
        rows("page", "GET /blog/FEED/");
        rows("other", "POST /,OPTIONS /,get /,GETS /, /,GET /style.css,GET /.env,GET /file.");
        rows("other", "GET a.css,GET /a.html.gz,GET /a.xhtml,GET /a.html5,GET /wp-admin/index.php");
        rows("other", "GET /wp-content/a/,GET /wp-includes/a/,GET /wp-json/wp/v2");
        rows("other", "GET /xmlrpc.php,GET /wp-cron.php,GET /static/a,GET /api/items,GET /feed");
        rows("other", "GET /.well-known/acme/token,GET /cgi-bin/test,GET /wp-admin/,GET /feedback");
        rows("other", "GET /blog/feed/,GET /wp-login.php");
    }

    void page()
    {
        QFETCH(QByteArray, text);
        const qsizetype space = text.indexOf(' ');
        const bool page = isPage(text.first(space), QString::fromLatin1(text.sliced(space + 1)));
        QTEST(QString(page ? "page" : "other"), "expected");
    }
};

QTEST_GUILESS_MAIN(TestClassifier)
#include "tst_classifier.moc"
