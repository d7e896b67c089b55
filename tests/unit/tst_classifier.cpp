#include "analytics/Classifier.h"

#include <QRegularExpression>
#include <QTest>

using namespace vesk::analytics;

namespace {

void row(const char *name, const QByteArray &text, const char *expected)
{
    QTest::newRow(name) << text << expected;
}

} // namespace

class TestClassifier : public QObject
{
    Q_OBJECT

private slots:
    void init() { QTest::failOnWarning(QRegularExpression(".*")); }

    void client_data()
    {
        QTest::addColumn<QByteArray>("userAgent");
        QTest::addColumn<QString>("expected");
        row("none", "", "desktop, Other, Other");
        row("Edge", "Windows NT 10 Chrome/120 Safari/537 Edg/120", "desktop, Edge, Windows");
        row("Edge, phone", "Linux; Android 10 Mobile EdgA/119", "mobile, Edge, Android");
        row("Edge, iPhone", "iPhone; Mac OS X Version/17 EdgiOS/119", "mobile, Edge, iOS");
        row("Opera", "X11; Linux Chrome/119 Safari/537 OPR/105", "desktop, Opera, Linux");
        row("Firefox, Mac", "Macintosh; rv:120 Firefox/120", "desktop, Firefox, macOS");
        row("Firefox, iPod", "iPod touch; OS 12 FxiOS/10 Mobile/14", "mobile, Firefox, iOS");
        row("phone", "Android 10 Chrome/120 Mobile Safari/537", "mobile, Chrome, Android");
        row("tablet", "Android 10 Chrome/120 Safari/537", "tablet, Chrome, Android");
        row("Chromebook", "X11; CrOS Chrome/119 Safari/537", "desktop, Chrome, ChromeOS");
        row("iPad", "iPad; like Mac OS X CriOS/120 Mobile/15 Safari/604", "tablet, Chrome, iOS");
        row("Safari", "Mac OS X 10_15 Version/17 Safari/605", "desktop, Safari, macOS");
        row("Safari alone", "Mac OS X Mobile/15 Safari/604", "mobile, Other, macOS");
        row("version alone", "Linux Version/17", "desktop, Other, Linux");
        row("Tablet alone", "Windows; Tablet PC", "tablet, Other, Windows");
        row("crawler posing as a phone", "iPhone FxiOS/1 Googlebot/2", "mobile, Firefox, iOS");
        row("other case", "opr/1 chrome/1 ipad mobile windows linux", "desktop, Other, Other");
        row("no slash", "Edg OPR Firefox Chrome Safari Version/1", "desktop, Other, Other");
        row("first of all rules", "Edg/1 Opera/9 Windows iPad Mobile", "tablet, Edge, Windows");
        row("second", "Opera/9 SamsungBrowser Macintosh iPod", "desktop, Opera, iOS");
        row("third", "SamsungBrowser Firefox/1 Mac OS X Android", "tablet, Samsung Internet, macOS");
        row("fourth", "Firefox/1 CriOS/1 CrOS Android Tablet Mobile", "tablet, Firefox, Android");
        row("fifth", "CriOS/1 Version/1 Safari/1 Linux CrOS", "desktop, Chrome, ChromeOS");
    }

    void client()
    {
        QFETCH(QByteArray, userAgent);
        const Client client = classifyClient(userAgent);
        const QStringList fields { client.device, client.browser, client.os };
        QTEST(fields.join(", "), "expected");
    }

    void crawler_data()
    {
        QTest::addColumn<QByteArray>("userAgent");
        QTest::addColumn<QString>("expected");
        row("none", "", "No user agent");
        row("capitals", "GOOGLEBOT/2.1", "Googlebot");
        row("not UTF-8", "\xff\xfe GoogleBot", "Googlebot");
        row("Kelvin sign is a capital k", "Slac\u212aBot", "Slackbot");
        row("dotted capital I is not an i", "B\u0130ngbot/2.0", "Other crawler");
        row("first of the table", "Google-InspectionTool/1.0 Googlebot/2.1", "Googlebot");
        row("order of the table", "BingPreview/1.0b bingbot/2.0", "Bingbot");
        row("table before pattern", "BingPreview/1.0b", "Bing Preview");
        row("part of a word", "YandexMetrika/2.0", "YandexBot");
        row("last of the table", "HeadlessChrome/120.0.0.0", "Headless Chrome");
        row("slash", "curl/8.4.0", "curl");
        row("no slash", "curl 8.4.0", "");
        row("shared name", "Python/3.11 aiohttp/3.9", "Python");
        for (const char *word : { "Robots", "bot_1" })
            row(word, word, "");
        for (const char *word :
            { "ExampleBot/1.0", "CUBOT NOTE", "Crawling", "aSPIDERb", "slurp", "Scrapy", "scanner", "fetchers", "Preview" })
            row(word, word, "Other crawler");
    }

    void crawler()
    {
        QFETCH(QByteArray, userAgent);
        QTEST(classifyClient(userAgent).bot, "expected");
    }

    void source_data()
    {
        QTest::addColumn<QByteArray>("referrer");
        QTest::addColumn<QString>("expected");
        const auto referrer = [](const QByteArray &text, const char *expected) {
            row(text.isEmpty() ? "none" : text.left(40).constData(), text, expected);
        };
        for (const char *text : { "", "plain text", "/a/path?utm_source=n", "about:blank" })
            referrer(text, "direct||");
        referrer("android-app://com.google.android.googlequicksearchbox/", "search|Google|");
        referrer("android-app://com.google.android.gm/", "email|Gmail|");
        referrer("android-app://com.google.android.gm.x/", "referral|com.google.android.gm.x|");
        referrer("android-app://com.facebook.katana", "social|Facebook|");
        referrer("android-app://com.facebooklite", "referral|com.facebooklite|");
        referrer("android-app://com.linkedin.android/", "social|LinkedIn|");
        referrer("android-app://", "referral||");
        referrer("https://google.com/search?q=foo%20bar", "search|Google|foo bar");
        referrer("https://www.google.co.uk/", "search|Google|");
        referrer("https://WWW.Google.DE:443/?q=A", "search|Google|A");
        referrer("https://gemini.google.com/app", "ai|Gemini|");
        referrer("https://mail.google.com/mail/", "email|Gmail|");
        referrer("https://www.yandex.com.tr/?q=b&text=a", "search|Yandex|a");
        referrer("https://bing.com/", "search|Bing|");
        referrer("https://www.bing.com/search?q=foo+bar&q=c", "search|Bing|foo+bar");
        referrer("https://de.search.yahoo.com/?q=b&p=a", "search|Yahoo|a");
        referrer("https://mail.yahoo.com/", "email|Yahoo Mail|");
        referrer("https://www.startpage.com/?q=b&query=a", "search|Startpage|a");
        referrer("https://www.baidu.com/s?q=b&wd=%E4%B8%AD", "search|Baidu|\u4e2d");
        referrer("https://chatgpt.com/?q=a", "ai|ChatGPT|");
        referrer("https://lm.facebook.com/l.php", "social|Facebook|");
        referrer("https://t.co/abc", "social|X (Twitter)|");
        referrer("https://outlook.live.com/", "email|Outlook|");
        for (const QByteArray &host : QList<QByteArray> { "images.google.com", "notgoogle.com", "google.1.example", "ya.yandex.ru",
                 "notbing.com", "bing.com.example", "yahoo.com", "brave.com", "openai.com", "at.co" })
            referrer("https://" + host + "/?q=a&text=b", "referral|" + host + '|');
        referrer("https://www.www.blog.example/", "referral|www.blog.example|");
        referrer("https://user:pass@other.example:8080/?q=a", "referral|other.example|");

        const QByteArray labels = QByteArray("\u00e9.").repeated(254); // a host of 512 characters with its end
        referrer("https://" + labels + "com", "referral|" + labels + "com|");
        referrer("https://" + labels + "info?a", "referral|" + labels + "info|");
        referrer("https://" + labels + "xinfo#a", "direct||");
        referrer("https://" + QByteArray("%61.").repeated(128) + "c", "direct||");
        referrer("https://" + labels.repeated(2) + "@a.example/" + labels.repeated(2), "referral|a.example|");
        referrer("https://" + QByteArray("ab.").repeated(1000) + "com/", "referral|" + QByteArray("ab.").repeated(1000) + "com|");

        const QByteArray b200(200, 'b');
        referrer("https://bing.com/?q=" + b200, "search|Bing|" + b200);
        referrer("https://www.bing.com/?q=" + b200 + 'x', "search|Bing|" + b200);
        referrer("https://google.com/?q=" + b200 + 'x', "search|Google|" + b200 + 'x');
        referrer("https://yandex.com/?text=" + b200 + 'x', "search|Yandex|" + b200 + 'x');
    }

    void source()
    {
        QFETCH(QByteArray, referrer);
        const Source source = classifySource(referrer, "/a?q=b", "example.org");
        const QStringList fields { source.kind, source.name, source.searchTerms };
        QTEST(fields.join(u'|'), "expected");
    }

    void campaign_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("expected");
        row("both", "/?a=b&utm_campaign=spring&utm_source=news", "campaign|news|spring");
        row("first value", "/?utm_source=n&utm_source=m", "campaign|n|");
        row("escapes are decoded", "/?%75tm_source=%C3%A9%26+b", "campaign|\u00e9&+b|");
        for (const char *none :
            { "/?utm_campaign=spring", "/?utm_source=&utm_source=n", "/?a=b?utm_source=n", "/utm_source=n", "/?UTM_SOURCE=n" })
            row(none, none, "internal||");
        const QByteArray a100(100, 'a');
        const QByteArray b200(200, 'b');
        row("longest", "/?utm_source=" + a100 + "&utm_campaign=" + b200, "campaign|" + a100 + '|' + b200);
        row("too long", "/?utm_source=" + a100 + "x&utm_campaign=" + b200 + 'x', "campaign|" + a100 + '|' + b200);
    }

    void campaign()
    {
        QFETCH(QByteArray, target);
        const Source source = classifySource("https://example.org/", target, "example.org");
        const QStringList fields { source.kind, source.name, source.searchTerms };
        QTEST(fields.join(u'|'), "expected");
    }

    void internal_data()
    {
        QTest::addColumn<QByteArray>("sites"); // the own one and the referring one
        QTest::addColumn<QString>("expected");
        row("same host", "example.org example.org", "internal");
        row("www in the referrer", "example.org www.example.org", "internal");
        row("www in the site", "www.example.org example.org", "internal");
        row("subdomain of a www site", "www.example.org a.b.example.org", "internal");
        row("other case", "example.org Example.ORG", "internal");
        row("dot at the end", "example.org example.org.", "internal");
        row("longer name", "example.org example.org.uk", "internal");
        row("parent domain", "blog.example.org example.org", "referral");
        row("same end without a dot", "example.org myexample.org", "referral");
        row("same start without a dot", "example.org example.organic", "referral");
        row("in the middle", "example.org a.example.org.uk", "referral");
        row("site of a known service", "www.bing.com www.bing.com", "internal");
        row("site under a known service", "mine.reddit.com www.reddit.com", "social");
        row("site in Google's pattern", "google.example google.example", "internal");
    }

    void internal()
    {
        QFETCH(QByteArray, sites);
        const QList<QByteArray> hosts = sites.split(' ');
        const QByteArray referrer = "https://" + hosts.last() + "/?q=a";
        QTEST(classifyReferrer(referrer, QString::fromLatin1(hosts.first())).kind, "expected");
    }

    void page_data()
    {
        QTest::addColumn<bool>("expected");
        const auto rows = [](bool expected, std::initializer_list<const char *> requests) {
            for (const char *request : requests)
                QTest::newRow(request) << expected;
        };
        rows(true, { "GET /", "HEAD /", "GET /about", "GET /blog/post-title/", "GET " });
        rows(false, { "POST /", "OPTIONS /", "get /", "GETS /", "BEACON /", " /" });
        rows(true, { "GET /index.html", "GET /INDEX.HTML", "GET /OLD.Htm", "GET /page.Php" });
        rows(false, { "GET /style.css", "GET /robots.txt", "GET /.env", "GET /file.", "GET a.css" });
        rows(false, { "GET /a.html.gz", "GET /a.xhtml", "GET /a.html5" });
        rows(true, { "GET /release-2.0/notes", "GET /a.b/", "GET /a.css.html" });
        rows(false, { "GET /wp-admin/", "GET /wp-admin/index.php", "GET /wp-content/a/" });
        rows(false, { "GET /wp-includes/a/", "GET /wp-json/wp/v2", "GET /wp-login.php" });
        rows(false, { "GET /xmlrpc.php", "GET /wp-cron.php", "GET /static/a", "GET /api/items" });
        rows(false, { "GET /.well-known/acme-challenge/token", "GET /cgi-bin/test" });
        rows(true, { "GET /wp-admin", "GET /WP-ADMIN/", "GET /blog/wp-admin/", "GET /api" });
        rows(false, { "GET /feed", "GET /feedback", "GET /feed/atom", "GET /blog/feed/" });
        rows(true, { "GET /blog/feed", "GET /blog/feed/a", "GET /blog/FEED/" });
    }

    void page()
    {
        const QByteArray request = QTest::currentDataTag();
        const qsizetype space = request.indexOf(' ');
        QTEST(isPage(request.first(space), QString::fromLatin1(request.sliced(space + 1))), "expected");
    }
};

QTEST_GUILESS_MAIN(TestClassifier)
#include "tst_classifier.moc"
