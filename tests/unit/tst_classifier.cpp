#include "analytics/Classifier.h"
#include "support/Table.h"

using namespace vesk::analytics;

namespace {

QString text(const Source &source)
{
    return joined({ source.kind, source.name, source.searchTerms });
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
        row("Edg OPR Firefox Chrome Safari Version/1 chrome/1 ipad mobile windows linux", "desktop|Other|Other");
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
        row("", "No user agent");
        row("capitals, not UTF-8", "\xff\xfe GOOGLEBOT", "Googlebot");
        row("Kelvin sign is a capital k", "Slac\u212aBot", "Slackbot");
        row("dotted capital I is not an i", "B\u0130ngbot/2.0", "Other crawler");
        row("Google-InspectionTool/1.0 Googlebot/2.1", "Googlebot");
        row("BingPreview/1.0b bingbot/2.0", "Bingbot");
        row("BingPreview/1.0b", "Bing Preview");
        row("YandexMetrika/2.0", "YandexBot");
        row("HeadlessChrome/120.0.0.0", "Headless Chrome");
        row("curl/8.4.0", "curl");
        row("Python/3.11 aiohttp/3.9", "Python");
        for (const char *person : { "curl 8.4.0", "Robots", "bot_1" })
            row(person, QString());
        for (const char *other :
            { "ExampleBot/1", "CUBOT NOTE", "Crawling", "aSPIDERb", "slurp", "Scrapy", "scanner", "fetchers", "Preview" })
            row(other, "Other crawler");
    }

    void crawler()
    {
        QFETCH(QByteArray, text);
        QTEST(classifyClient(text).bot, "expected");
    }

    void referrer_data()
    {
        const Table row;
        for (const char *direct : { "", "plain text", "/a/path?utm_source=n", "about:blank" })
            row(direct, "direct||");
        row("android-app://com.google.android.googlequicksearchbox/", "search|Google|");
        row("android-app://com.google.android.gm/", "email|Gmail|");
        row("android-app://com.google.android.gm.x/", "referral|com.google.android.gm.x|");
        row("android-app://com.facebook.katana", "social|Facebook|");
        row("android-app://com.facebooklite", "referral|com.facebooklite|");
        row("android-app://com.linkedin.android/", "social|LinkedIn|");
        row("android-app://", "referral||");
        row("https://WWW.Google.co.UK:443/search?q=A%20b", "search|Google|A b");
        row("https://gemini.google.com/app", "ai|Gemini|");
        row("https://mail.google.com/mail/", "email|Gmail|");
        row("https://www.yandex.com.tr/?q=b&text=a", "search|Yandex|a");
        row("https://www.bing.com/search?q=foo+bar&q=c", "search|Bing|foo+bar");
        row("https://de.search.yahoo.com/?q=b&p=a", "search|Yahoo|a");
        row("https://mail.yahoo.com/", "email|Yahoo Mail|");
        row("https://www.startpage.com/?q=b&query=a", "search|Startpage|a");
        row("https://www.baidu.com/s?q=b&wd=%E4%B8%AD", "search|Baidu|\u4e2d");
        row("https://chatgpt.com/?q=a", "ai|ChatGPT|");
        for (const QByteArray &host : QList<QByteArray> { "images.google.com", "notgoogle.com", "google.1.example", "ya.yandex.ru",
                 "notbing.com", "bing.com.example", "yahoo.com", "brave.com", "openai.com", "at.co" })
            row("https://" + host + "/?q=a&text=b", "referral|" + host + '|');
        row("https://user:pass@www.www.blog.example:8080/?q=a", "referral|www.blog.example|");

        const QByteArray labels = QByteArray("\u00e9.").repeated(254); // a host of 512 characters with its end
        row("https://" + labels + "com", "referral|" + labels + "com|");
        row("https://a@" + labels + "com:443", "referral|" + labels + "com|");
        row("https://" + QByteArray("%61.").repeated(200) + "com", "referral|" + QByteArray("a.").repeated(200) + "com|");
        row("https://" + QByteArray("%61.").repeated(600) + "com", "referral|" + QByteArray("a.").repeated(600) + "com|");
        row("https://" + labels + "info?a", "referral|" + labels + "info|");
        row("https://" + labels + "xinfo#a", "direct||");
        row("https://" + QByteArray("%C3%A9.").repeated(257) + "c", "direct||");
        row("https://" + labels.repeated(2) + "@a.example/" + labels.repeated(2), "referral|a.example|");
        row("https://" + QByteArray("ab.").repeated(1000) + "com/", "referral|" + QByteArray("ab.").repeated(1000) + "com|");

        const QByteArray b200(200, 'b'); // some services' terms are cut there
        row("https://bing.com/?q=" + b200 + 'x', "search|Bing|" + b200);
        row("https://google.com/?q=" + b200 + 'x', "search|Google|" + b200 + 'x');
        row("https://yandex.com/?text=" + b200 + 'x', "search|Yandex|" + b200 + 'x');
    }

    void referrer()
    {
        QFETCH(QByteArray, text);
        QTEST(::text(classifySource(text, "/a?q=b", "example.org")), "expected");
    }

    void campaign_data()
    {
        const Table row;
        row("/?a=b&utm_campaign=spring&utm_source=news", "campaign|news|spring");
        row("/?%75tm_source=%C3%A9%26+b&utm_source=m", "campaign|\u00e9&+b|");
        for (const char *none :
            { "/?utm_campaign=spring", "/?utm_source=&utm_source=n", "/?a=b?utm_source=n", "/utm_source=n", "/?UTM_SOURCE=n" })
            row(none, "internal||");
        const QByteArray a100(100, 'a');
        const QByteArray b200(200, 'b');
        row("/?utm_source=" + a100 + "x&utm_campaign=" + b200 + 'x', "campaign|" + a100 + '|' + b200);
    }

    void campaign()
    {
        QFETCH(QByteArray, text);
        QTEST(::text(classifySource("https://example.org/", text, "example.org")), "expected");
    }

    void internal_data()
    {
        const Table row; // of the own host and the referring one
        for (const char *hosts :
            { "example.org example.org", "example.org www.example.org", "www.example.org example.org", "www.example.org a.b.example.org",
                "example.org Example.ORG.", "example.org example.org.uk", "www.bing.com www.bing.com", "google.example google.example" })
            row(hosts, "internal");
        for (const char *hosts :
            { "blog.example.org example.org", "example.org myexample.org", "example.org example.organic", "example.org a.example.org.uk" })
            row(hosts, "referral");
        row("mine.reddit.com www.reddit.com", "social");
    }

    void internal()
    {
        QFETCH(QByteArray, text);
        const QList<QByteArray> hosts = text.split(' ');
        QTEST(classifySource("https://" + hosts[1] + "/?q=a", "", QString::fromLatin1(hosts[0])).kind, "expected");
    }

    void page_data()
    {
        const auto rows = [row = Table()](const QString &expected, std::initializer_list<const char *> requests) {
            for (const char *request : requests)
                row(request, expected);
        };
        rows("page", { "GET /", "HEAD /", "GET ", "GET /blog/post-title/", "GET /release-2.0/notes", "GET /a.b/", "GET /a.css.html" });
        rows("page", { "GET /INDEX.HTML", "GET /OLD.Htm", "GET /page.Php", "GET /wp-admin", "GET /WP-ADMIN/", "GET /blog/wp-admin/" });
        rows("page", { "GET /api", "GET /blog/feed", "GET /blog/feed/a", "GET /blog/FEED/" });
        rows("other", { "POST /", "OPTIONS /", "get /", "GETS /", "BEACON /", " /", "GET /style.css", "GET /.env", "GET /file." });
        rows("other", { "GET a.css", "GET /a.html.gz", "GET /a.xhtml", "GET /a.html5", "GET /wp-admin/index.php", "GET /wp-content/a/" });
        rows("other", { "GET /wp-includes/a/", "GET /wp-json/wp/v2", "GET /wp-login.php", "GET /xmlrpc.php", "GET /wp-cron.php" });
        rows("other", { "GET /static/a", "GET /api/items", "GET /.well-known/acme/token", "GET /cgi-bin/test", "GET /wp-admin/" });
        rows("other", { "GET /feed", "GET /feedback", "GET /feed/atom", "GET /blog/feed/" });
    }

    void page()
    {
        QFETCH(QByteArray, text);
        const qsizetype space = text.indexOf(' ');
        QTEST(QString(isPage(text.first(space), QString::fromLatin1(text.sliced(space + 1))) ? "page" : "other"), "expected");
    }
};

QTEST_GUILESS_MAIN(TestClassifier)
#include "tst_classifier.moc"
