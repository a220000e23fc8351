// The secret finder on words as text recognition gives them: each kind with what must match and
// the near-misses that must not (ordinary words, versions, dates, a number failing the Luhn
// check, short hex, sentences), and the boxes: one around every word of a secret, no more.
// Every key and token here is a made-up example.
#include "output/secret_finder.h"

#include <QtTest>

using namespace folvane;

namespace {

// The words of `lines` (split at spaces) with boxes as a page would have them: 10 pixels a
// character, 10 between words, lines 30 pixels apart.
QList<RecognizedWord> words_of(const QStringList& lines) {
    QList<RecognizedWord> words;
    for (int l = 0; l < lines.size(); ++l) {
        int x = 0;
        for (const QString& text : lines[l].split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            words.append(RecognizedWord{text, QRect(x, l * 30, int(text.size()) * 10, 20), l});
            x += int(text.size()) * 10 + 10;
        }
    }
    return words;
}

// "kind: the words it covers": the words whose boxes lie in the hit's box, which must be exactly
// the box around them.
QStringList describe(const QList<SecretHit>& hits, const QList<RecognizedWord>& words) {
    QStringList out;
    for (const SecretHit& hit : hits) {
        QStringList covered;
        QRect around;
        for (const RecognizedWord& w : words) {
            if (hit.box.contains(w.box)) {
                covered.append(w.text);
                around |= w.box;
            }
        }
        QString line = secret_kind_id(hit.kind) + QStringLiteral(": ") + covered.join(QLatin1Char(' '));
        if (around != hit.box)
            line += QStringLiteral(" (box larger than its words)");
        out.append(line);
    }
    return out;
}

const QString kJwt = QStringLiteral(
    "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkV4YW1wbGUifQ."
    "EXAMPLEsignatureEXAMPLEsignature00");

}  // namespace

class TestSecretFinder : public QObject {
    Q_OBJECT

private slots:
    void finds_secrets_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("hits");

        // ---- e-mail
        QTest::newRow("email in a sentence")
            << QStringList{"Write to alice@example.com today"} << QStringList{"email: alice@example.com"};
        QTest::newRow("email in brackets with a comma") << QStringList{"(bob.smith+tag@mail.example.co.uk), thanks"}
                                                        << QStringList{"email: (bob.smith+tag@mail.example.co.uk),"};
        QTest::newRow("not email: handle, host without a dot, image name")
            << QStringList{"@alice user@localhost icon@2x.png a@b"} << QStringList{};

        // ---- IPv4
        QTest::newRow("ipv4") << QStringList{"Server 192.168.0.1 is up"} << QStringList{"ipv4: 192.168.0.1"};
        QTest::newRow("ipv4 with port and path, and at a sentence end")
            << QStringList{"open 10.0.0.5:8080/admin or 8.8.8.8."}
            << QStringList{"ipv4: 10.0.0.5:8080/admin", "ipv4: 8.8.8.8."};
        QTest::newRow("not ipv4: out of range, versions, dates, leading zeros")
            << QStringList{"999.1.1.1 256.0.0.1 1.2.3 10.0 v1.2.3.4 1.2.3.4.5 18.12.2026 01.02.03.04"} << QStringList{};

        // ---- IPv6
        QTest::newRow("ipv6 full, compressed, with zone, in brackets")
            << QStringList{"2001:0db8:85a3:0000:0000:8a2e:0370:7334 via fe80::1%eth0", "[2001:db8::8a2e:370:7334]:443"}
            << QStringList{"ipv6: 2001:0db8:85a3:0000:0000:8a2e:0370:7334", "ipv6: fe80::1%eth0",
                           "ipv6: [2001:db8::8a2e:370:7334]:443"};
        QTest::newRow("not ipv6: times, C++ names, MAC address, two gaps, loopback alone")
            << QStringList{"12:30:45 std::vector Qt::AlignCenter 00:1a:2b:3c:4d:5e 1::2::3 ::1"} << QStringList{};

        // ---- URLs
        QTest::newRow("url with user and password")
            << QStringList{"DATABASE_URL=postgres://admin:hunter2@db.example.com:5432/app"}
            << QStringList{"url-credentials: DATABASE_URL=postgres://admin:hunter2@db.example.com:5432/app"};
        QTest::newRow("url with token parameters")
            << QStringList{"https://api.example.com/v1/items?id=7&access_token=EXAMPLEtoken",
                           "https://bucket.example.com/a.png?X-Amz-Signature=0a1b2c3d",
                           "https://example.com/hook?key=EXAMPLEkey"}
            << QStringList{"url-credentials: https://api.example.com/v1/items?id=7&access_token=EXAMPLEtoken",
                           "url-credentials: https://bucket.example.com/a.png?X-Amz-Signature=0a1b2c3d",
                           "url-credentials: https://example.com/hook?key=EXAMPLEkey"};
        QTest::newRow("not url credentials: plain query, user without password, empty token")
            << QStringList{"https://example.com/docs?page=2&lang=en https://user@example.com/ https://example.com/?token="}
            << QStringList{};

        // ---- keys and tokens of known shapes
        QTest::newRow("aws access key id")
            << QStringList{"aws_access_key_id = AKIAIOSFODNN7EXAMPLE", "export AWS_ACCESS_KEY_ID=ASIAIOSFODNN7EXAMPLE"}
            << QStringList{"aws-access-key-id: AKIAIOSFODNN7EXAMPLE",
                           "aws-access-key-id: AWS_ACCESS_KEY_ID=ASIAIOSFODNN7EXAMPLE"};
        QTest::newRow("not aws: one short, inside a longer word")
            << QStringList{"AKIAIOSFODNN7EXAMPL AKIAIOSFODNN7EXAMPLEX"} << QStringList{};
        QTest::newRow("github tokens")
            << QStringList{"token: ghp_EXAMPLE0example1EXAMPLE2example3EXAM",
                           "\"gho_EXAMPLE0example1EXAMPLE2example3EXAM\",",
                           "github_pat_11EXAMPLE0example1EXAMP_"
                           "example2EXAMPLE3example4EXAMPLE5example6EXAMPLE7example8"}
            << QStringList{
                   "github-token: ghp_EXAMPLE0example1EXAMPLE2example3EXAM",
                   "github-token: \"gho_EXAMPLE0example1EXAMPLE2example3EXAM\",",
                   "github-token: "
                   "github_pat_11EXAMPLE0example1EXAMP_example2EXAMPLE3example4EXAMPLE5example6EXAMPLE7example8"};
        QTest::newRow("not github: prefix alone, too short")
            << QStringList{"ghp_ gho_abc123 github_pat_"} << QStringList{};
        QTest::newRow("gitlab, slack, google, stripe")
            << QStringList{"glpat-EXAMPLEexample123456", "xoxb-000000000000-0000000000000-EXAMPLEexample",
                           "key=AIzaSyEXAMPLE0example1EXAMPLE2example3x", "sk_live_0000EXAMPLE0000example0000"}
            << QStringList{"gitlab-token: glpat-EXAMPLEexample123456",
                           "slack-token: xoxb-000000000000-0000000000000-EXAMPLEexample",
                           "google-api-key: key=AIzaSyEXAMPLE0example1EXAMPLE2example3x",
                           "stripe-key: sk_live_0000EXAMPLE0000example0000"};
        QTest::newRow("misread by recognition: I as l or 1, a prefix's _ as a space")
            << QStringList{"AlzaSyEXAMPLE0examplel1EXAMPLE2example3x AK1AIOSFODNN7EXAMPLE",
                           "sk_live 0000EXAMPLE0000example0000 and ghp EXAMPLE0example1EXAMPLE2example3EXAM"}
            << QStringList{"google-api-key: AlzaSyEXAMPLE0examplel1EXAMPLE2example3x",
                           "aws-access-key-id: AK1AIOSFODNN7EXAMPLE", "stripe-key: sk_live 0000EXAMPLE0000example0000",
                           "github-token: ghp EXAMPLE0example1EXAMPLE2example3EXAM"};
        QTest::newRow("not a split token: a short rest, a prefix alone at the line's end")
            << QStringList{"sk_live short words", "see gh-pages and ghp"} << QStringList{};
        QTest::newRow("telegram and discord bot tokens")
            << QStringList{"BOT_TOKEN=123456789:AAEXAMPLEexample0EXAMPLEexample1234",
                           "MTAwMDAwMDAwMDAwMDAwMDAw.GExAmP.EXAMPLEexampleEXAMPLEexample00"}
            << QStringList{"telegram-bot-token: BOT_TOKEN=123456789:AAEXAMPLEexample0EXAMPLEexample1234",
                           "discord-bot-token: MTAwMDAwMDAwMDAwMDAwMDAw.GExAmP.EXAMPLEexampleEXAMPLEexample00"};
        QTest::newRow("not telegram: a time, a short tail")
            << QStringList{"12:30 123456789:AAEXAMPLE"} << QStringList{};

        // ---- JSON Web Tokens
        QTest::newRow("jwt") << QStringList{"Authorization: Bearer " + kJwt} << QStringList{"jwt: " + kJwt};
        QTest::newRow("not jwt: header without alg, dotted words")
            << QStringList{"eyJhIjoxfQ.e30.sig com.example.app"} << QStringList{};

        // ---- private keys
        QTest::newRow("private key from header to end line")
            << QStringList{"$ cat id_rsa",
                           "-----BEGIN RSA PRIVATE KEY-----",
                           "MIIEowIBAAKCAQEAexampleEXAMPLEexample0123456789+/exampleEXAMPLE",
                           "Zm9vYmFyZXhhbXBsZQexampleEXAMPLE0123+/",
                           "-----END RSA PRIVATE KEY-----",
                           "$ ls"}
            << QStringList{
                   "private-key: -----BEGIN RSA PRIVATE KEY----- "
                   "MIIEowIBAAKCAQEAexampleEXAMPLEexample0123456789+/exampleEXAMPLE "
                   "Zm9vYmFyZXhhbXBsZQexampleEXAMPLE0123+/ -----END RSA PRIVATE KEY-----"};
        QTest::newRow("private key cut off: header and body lines, with other dashes")
            << QStringList{"\u2014\u2014BEGIN OPENSSH PRIVATE KEY\u2014\u2014",
                           "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ00example", "Saved in the home folder"}
            << QStringList{
                   "private-key: \u2014\u2014BEGIN OPENSSH PRIVATE KEY\u2014\u2014 "
                   "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ00example"};
        QTest::newRow("private key header misread, alone")
            << QStringList{"----- BEGIN EC PRIVATE KEVY-----", "Done."}
            << QStringList{"private-key: ----- BEGIN EC PRIVATE KEVY-----"};
        QTest::newRow("not private: public key and certificate headers, prose")
            << QStringList{"-----BEGIN PUBLIC KEY-----", "-----BEGIN CERTIFICATE-----", "we begin private beta soon"}
            << QStringList{};

        // ---- card numbers
        QTest::newRow("card in groups of four, not the year after it")
            << QStringList{"Card 4111 1111 1111 1111 2026 ok"} << QStringList{"card-number: 4111 1111 1111 1111"};
        QTest::newRow("card with dashes, whole, and as 4-6-5")
            << QStringList{"5555-5555-5555-4444", "pan=378282246310005 is", "Amex 3782 822463 10005."}
            << QStringList{"card-number: 5555-5555-5555-4444", "card-number: pan=378282246310005",
                           "card-number: 3782 822463 10005."};
        QTest::newRow("not card: failing Luhn, grouped oddly, short, starting with 1")
            << QStringList{"4111 1111 1111 1112", "41 1111 1111 1111 11", "4111 1111 1111", "1000 0000 0000 0008"}
            << QStringList{};

        // ---- random-looking strings
        QTest::newRow("high entropy") << QStringList{"SECRET_KEY=9fK2xQ7vLmZ3pR8tW1yB4nC6",
                                                     "api_secret: \"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\""}
                                      << QStringList{"high-entropy: SECRET_KEY=9fK2xQ7vLmZ3pR8tW1yB4nC6",
                                                     "high-entropy: \"wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY\""};
        QTest::newRow("not random: words, identifiers, hex digest, UUID, paths, file names, colours")
            << QStringList{"Internationalization2024 ThisIsAVeryLongCamelCaseIdentifier VeryLongFunctionName_v2_final",
                           "3f2a9c1e8b7d6a5f4e3d2c1b0a9f8e7d6c5b4a3f 550e8400-e29b-41d4-a716-446655440000 #1e90ff",
                           "/usr/share/tesseract-ocr/5/tessdata Screenshot_20241218_085017.png",
                           "x86_64-linux-gnu/qt6/plugins abcdefghijklmnopqrstuvwxyz0123"}
            << QStringList{};

        // ---- ordinary text
        QTest::newRow("sentence, versions and dates")
            << QStringList{"The quick brown fox jumps over the lazy dog.", "Folvane 1.2.3 on Qt 6.4.2, Windows 10.0",
                           "18.12.2026 2026-12-18 12:30:45 12/18/2026"}
            << QStringList{};
        QTest::newRow("several kinds in one line, in reading order")
            << QStringList{"from alice@example.com at 203.0.113.7 with AKIAIOSFODNN7EXAMPLE"}
            << QStringList{"email: alice@example.com", "ipv4: 203.0.113.7", "aws-access-key-id: AKIAIOSFODNN7EXAMPLE"};
        QTest::newRow("nothing") << QStringList{} << QStringList{};
    }
    void finds_secrets() {
        QFETCH(QStringList, lines);
        QFETCH(QStringList, hits);
        const QList<RecognizedWord> words = words_of(lines);
        // Joined, so that a failure shows what was found.
        QCOMPARE(describe(find_secrets(words), words).join(QStringLiteral(" | ")), hits.join(QStringLiteral(" | ")));
    }

    void luhn_data() {
        QTest::addColumn<QString>("digits");
        QTest::addColumn<bool>("passes");
        QTest::newRow("visa test number") << "4111111111111111" << true;
        QTest::newRow("last digit off") << "4111111111111112" << false;
        QTest::newRow("odd length") << "79927398713" << true;
        QTest::newRow("two digits swapped") << "79927398731" << false;
        QTest::newRow("separators ignored") << "4111 1111-1111 1111" << true;
        QTest::newRow("no digits") << "" << false;
    }
    void luhn() {
        QFETCH(QString, digits);
        QFETCH(bool, passes);
        QCOMPARE(passes_luhn(digits), passes);
    }

    void entropy_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("bits");
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("one letter repeated") << "aaaa" << 0.0;
        QTest::newRow("two letters evenly") << "abab" << 1.0;
        QTest::newRow("sixteen different") << "0123456789abcdef" << 4.0;
    }
    void entropy() {
        QFETCH(QString, text);
        QFETCH(double, bits);
        QCOMPARE(shannon_entropy(text), bits);
    }
};

QTEST_GUILESS_MAIN(TestSecretFinder)
#include "test_secret_finder.moc"
