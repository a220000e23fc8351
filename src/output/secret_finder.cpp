#include "output/secret_finder.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace folvane {

namespace {

using Pattern = QRegularExpression;

// What recognition puts around a word that is never part of a secret.
QStringView trimmed_word(QStringView word) {
    static const QString kLeading = QStringLiteral("([{<\"'`");
    static const QString kTrailing = QStringLiteral(")]}>\"'`,;.!?:");
    while (!word.isEmpty() && kLeading.contains(word.front()))
        word = word.mid(1);
    while (!word.isEmpty() && kTrailing.contains(word.back()))
        word.chop(1);
    return word;
}

// ---------------------------------------------------------------- tokens of well-known shapes

struct TokenShape {
    SecretKind kind;
    Pattern pattern;
};

const std::vector<TokenShape>& token_shapes() {
    // Each shape stands alone: no letter or digit right before it or right after it.  Where a
    // capital I belongs, recognition often reads a small l or a 1 (in sans-serif fonts they look
    // alike), and it may add or drop a character of a long key.
    const auto shape = [](SecretKind kind, const char* body) {
        return TokenShape{kind, Pattern(QStringLiteral("(?<![A-Za-z0-9])") + QLatin1String(body) +
                                        QStringLiteral("(?![A-Za-z0-9])"))};
    };
    static const std::vector<TokenShape> kShapes{
        shape(SecretKind::AwsAccessKeyId, "A[KS][I1l]A[A-Z0-9l]{16}"),
        shape(SecretKind::GitHubToken, "gh[pousr]_[A-Za-z0-9]{36,251}"),
        shape(SecretKind::GitHubToken, "github_pat_[A-Za-z0-9_]{22,244}"),
        shape(SecretKind::GitLabToken, "glpat-[A-Za-z0-9_-]{20,}"),
        shape(SecretKind::SlackToken, "(?:xox[abprs]|xapp)-[A-Za-z0-9-]{10,}"),
        shape(SecretKind::TelegramBotToken, "(?<!:)[0-9]{8,10}:[A-Za-z0-9_-]{35}(?![_-])"),
        shape(SecretKind::GoogleApiKey, "A[I1l]za[A-Za-z0-9_-]{33,37}(?![_-])"),
        shape(SecretKind::StripeKey, "[rs]k_(?:live|test)_[A-Za-z0-9]{24,}"),
        shape(SecretKind::DiscordBotToken,
              "(?<![_-])[MNO][A-Za-z0-9_-]{23,25}\\.[A-Za-z0-9_-]{6}\\.[A-Za-z0-9_-]{27,}"),
    };
    return kShapes;
}

// A token whose prefix ends in "_" ("sk_live_", "ghp_"), which recognition read as a space: the
// prefix is a word of its own, and the rest of the token the next word.
std::optional<SecretKind> split_token_prefix(QStringView word) {
    static const Pattern kStripe(QStringLiteral("^[rs]k_(?:live|test)_?$"));
    static const Pattern kGitHub(QStringLiteral("^(?:gh[pousr]|github_pat)_?$"));
    if (kStripe.match(word).hasMatch())
        return SecretKind::StripeKey;
    if (kGitHub.match(word).hasMatch())
        return SecretKind::GitHubToken;
    return std::nullopt;
}

bool is_token_rest(QStringView word) {
    static const Pattern kRest(QStringLiteral("^[A-Za-z0-9_]{20,}$"));
    return kRest.match(word).hasMatch();
}

// A JSON Web Token: its header is a JSON object naming the signing algorithm.  Recognition may
// misread a character of a long header so that it no longer parses: "alg" among the decoded
// bytes is enough then.
bool is_json_web_token(QStringView word) {
    static const Pattern kShape(
        QStringLiteral("(?<![A-Za-z0-9_-])(eyJ[A-Za-z0-9_-]+)\\.[A-Za-z0-9_-]+\\.[A-Za-z0-9_-]*(?![A-Za-z0-9_-])"));
    const QRegularExpressionMatch m = kShape.match(word);
    if (!m.hasMatch())
        return false;
    const QByteArray header = QByteArray::fromBase64(m.capturedView(1).toLatin1(),
                                                     QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonDocument json = QJsonDocument::fromJson(header);
    if (json.isObject())
        return json.object().contains(QLatin1String("alg"));
    return header.contains("\"alg\"");
}

// ---------------------------------------------------------------- URLs

bool is_url_with_credentials(QStringView word) {
    // user:password@ after the scheme, or a query parameter that carries a token.
    static const Pattern kUserInfo(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://[^\\s/?#@:]+:[^\\s/?#@]+@[^\\s@]"));
    static const Pattern kTokenParameter(
        QStringLiteral("[?&#;](?:access_token|refresh_token|id_token|auth_token|token|api_key|apikey|api-key|key|"
                       "sig|signature|secret|client_secret|password|passwd|pwd|pass|auth|session|sessionid|"
                       "session_id|code|x-amz-signature|x-amz-credential|x-amz-security-token)=[^&#\\s]{3,}"),
        QRegularExpression::CaseInsensitiveOption);
    return kUserInfo.match(word).hasMatch() || kTokenParameter.match(word).hasMatch();
}

// ---------------------------------------------------------------- e-mail and IP addresses

bool is_email(QStringView word) {
    static const Pattern kEmail(
        QStringLiteral("(?<![A-Za-z0-9._%+/-])[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.([A-Za-z]{2,})"
                       "(?![A-Za-z0-9-])"));
    // "icon@2x.png" is a file name.
    static const Pattern kFileEnding(QStringLiteral("^(?:png|jpe?g|gif|svg|webp|bmp|ico)$"),
                                     QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = kEmail.globalMatch(word);
    while (it.hasNext())
        if (!kFileEnding.match(it.next().capturedView(1)).hasMatch())
            return true;
    return false;
}

// A number 0..255 as an address writes it: no leading zero.
bool is_octet(QStringView part) {
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == QLatin1Char('0')))
        return false;
    return part.toInt() <= 255;
}

bool is_ipv4(QStringView word) {
    // Not inside a longer dotted run: "1.2.3.4.5" and "v1.2.3.4" are versions.
    static const Pattern kFour(QStringLiteral(
        "(?<![A-Za-z0-9_.])([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})(?![A-Za-z0-9_]|\\.[0-9])"));
    QRegularExpressionMatchIterator it = kFour.globalMatch(word);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (is_octet(m.capturedView(1)) && is_octet(m.capturedView(2)) && is_octet(m.capturedView(3)) &&
            is_octet(m.capturedView(4)))
            return true;
    }
    return false;
}

bool is_hex_group(QStringView group) {
    if (group.isEmpty() || group.size() > 4)
        return false;
    return std::all_of(group.begin(), group.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
}

// A valid IPv6 address in `text` (no zone), with at least two written groups and a digit: "::1"
// alone and "Ab::Cd" are left alone.
bool valid_ipv6(QStringView text) {
    if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    const qsizetype gap = text.indexOf(QLatin1String("::"));
    if (gap >= 0 && text.indexOf(QLatin1String("::"), gap + 1) >= 0)
        return false;
    const auto groups_of = [](QStringView side, bool last, int* count) {
        if (side.isEmpty())
            return true;
        const QList<QStringView> groups = side.split(QLatin1Char(':'));
        for (qsizetype i = 0; i < groups.size(); ++i) {
            const QStringView g = groups[i];
            if (last && i == groups.size() - 1 && g.contains(QLatin1Char('.'))) {
                // An IPv4 address at the end counts for two groups.
                const QList<QStringView> octets = g.split(QLatin1Char('.'));
                if (octets.size() != 4 || !std::all_of(octets.begin(), octets.end(), is_octet))
                    return false;
                *count += 2;
            } else if (is_hex_group(g)) {
                *count += 1;
            } else {
                return false;
            }
        }
        return true;
    };
    int count = 0;
    if (gap < 0)
        return groups_of(text, true, &count) && count == 8;
    int written = 0;
    if (!groups_of(text.left(gap), false, &written) || !groups_of(text.mid(gap + 2), true, &written))
        return false;
    const int groups = int(text.left(gap).isEmpty() ? 0 : text.left(gap).count(QLatin1Char(':')) + 1) +
                       int(text.mid(gap + 2).isEmpty() ? 0 : text.mid(gap + 2).count(QLatin1Char(':')) + 1);
    return written < 8 && groups >= 2;
}

bool is_ipv6(QStringView word) {
    static const Pattern kCandidate(QStringLiteral(
        "(?<![A-Za-z0-9_:.])([0-9A-Fa-f:]*:[0-9A-Fa-f:]*:[0-9A-Fa-f:.]*)(?:%[A-Za-z0-9_.]+)?(?![A-Za-z0-9_:])"));
    QRegularExpressionMatchIterator it = kCandidate.globalMatch(word);
    while (it.hasNext()) {
        QStringView text = it.next().capturedView(1);
        while (text.endsWith(QLatin1Char('.')))
            text.chop(1);
        if (valid_ipv6(text))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- card numbers

// Card numbers start with 2 (Mastercard's newer range) to 6 (Discover, UnionPay); 1, 7, 8, 9
// and 0 start numbers of other kinds.
bool card_start(QChar first) { return first >= QLatin1Char('2') && first <= QLatin1Char('6'); }

// A card number written without spaces inside a longer word ("pan=4111111111111111").
bool has_card_digits(QStringView word) {
    static const Pattern kDigits(QStringLiteral("(?<![0-9])[0-9]{13,19}(?![0-9])"));
    QRegularExpressionMatchIterator it = kDigits.globalMatch(word);
    while (it.hasNext()) {
        const QStringView digits = it.next().capturedView(0);
        if (card_start(digits.front()) && passes_luhn(digits))
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- random-looking runs

bool has_random_run(QStringView word) {
    static const Pattern kRun(QStringLiteral("[A-Za-z0-9+/_=-]{20,}"));
    QRegularExpressionMatchIterator it = kRun.globalMatch(word);
    while (it.hasNext())
        if (looks_random(it.next().capturedView(0)))
            return true;
    return false;
}

// ---------------------------------------------------------------- one word

std::optional<SecretKind> word_secret(QStringView raw) {
    const QStringView word = trimmed_word(raw);
    if (word.size() < 6)
        return std::nullopt;
    for (const TokenShape& shape : token_shapes())
        if (shape.pattern.match(word).hasMatch())
            return shape.kind;
    if (is_json_web_token(word))
        return SecretKind::JsonWebToken;
    if (is_url_with_credentials(word))
        return SecretKind::UrlCredentials;
    if (is_email(word))
        return SecretKind::Email;
    if (is_ipv4(word))
        return SecretKind::Ipv4;
    if (is_ipv6(word))
        return SecretKind::Ipv6;
    if (has_card_digits(word))
        return SecretKind::CardNumber;
    if (has_random_run(word))
        return SecretKind::HighEntropy;
    return std::nullopt;
}

// ---------------------------------------------------------------- card numbers in groups

// Whether digit groups are laid out as card numbers are written: one run of 13 to 19 digits,
// groups of four with a last group of one to four (13 to 19 digits), or 4-6-5 and 4-6-4.
bool card_grouping(const QList<int>& groups) {
    int total = 0;
    for (int g : groups)
        total += g;
    if (total < 13 || total > 19)
        return false;
    if (groups.size() == 1)
        return true;
    if (groups == QList<int>{4, 6, 5} || groups == QList<int>{4, 6, 4})
        return true;
    for (qsizetype i = 0; i + 1 < groups.size(); ++i)
        if (groups[i] != 4)
            return false;
    return groups.back() >= 1 && groups.back() <= 4;
}

// The digit groups of a word made of digits and inner dashes ("4111-1111"); nothing for any
// other word.
std::optional<QList<int>> digit_groups(QStringView raw) {
    static const Pattern kGroups(QStringLiteral("^[0-9]+(?:-[0-9]+)*$"));
    const QStringView word = trimmed_word(raw);
    if (!kGroups.match(word).hasMatch())
        return std::nullopt;
    QList<int> groups;
    for (QStringView g : word.split(QLatin1Char('-')))
        groups.append(int(g.size()));
    return groups;
}

// ---------------------------------------------------------------- private keys

// "-----BEGIN RSA PRIVATE KEY-----" and its end line.  Recognition misreads the dashes and
// sometimes "KEY" ("KEVY-----"): BEGIN or END, then PRIVATE, in capitals, are enough.
bool is_key_header(const QString& line) {
    static const Pattern kHeader(QStringLiteral("\\bBEGIN\\s+(?:[A-Z0-9]+\\s+)*PRIVATE\\b"));
    return kHeader.match(line).hasMatch();
}

bool is_key_footer(const QString& line) {
    static const Pattern kFooter(QStringLiteral("\\bEND\\s+(?:[A-Z0-9]+\\s+)*PRIVATE\\b"));
    return kFooter.match(line).hasMatch();
}

// A line of a key's body: base64 (recognition may break it once), or the "Proc-Type:" and
// "DEK-Info:" headers of older keys.
bool is_key_body(const QString& line) {
    static const Pattern kBase64(QStringLiteral("^(?=.*[0-9+/])[A-Za-z0-9+/=]{4,}(?: [A-Za-z0-9+/=]{4,})?$"));
    static const Pattern kHeaders(QStringLiteral("^(?:Proc-Type|DEK-Info|Comment):"));
    return (kBase64.match(line).hasMatch() && line.size() >= 16) || kHeaders.match(line).hasMatch();
}

// How far below its header a key's end line is looked for.
constexpr int kMaxKeyLines = 120;

}  // namespace

QString secret_kind_id(SecretKind kind) {
    switch (kind) {
    case SecretKind::Email:
        return QStringLiteral("email");
    case SecretKind::Ipv4:
        return QStringLiteral("ipv4");
    case SecretKind::Ipv6:
        return QStringLiteral("ipv6");
    case SecretKind::UrlCredentials:
        return QStringLiteral("url-credentials");
    case SecretKind::AwsAccessKeyId:
        return QStringLiteral("aws-access-key-id");
    case SecretKind::GitHubToken:
        return QStringLiteral("github-token");
    case SecretKind::GitLabToken:
        return QStringLiteral("gitlab-token");
    case SecretKind::SlackToken:
        return QStringLiteral("slack-token");
    case SecretKind::TelegramBotToken:
        return QStringLiteral("telegram-bot-token");
    case SecretKind::DiscordBotToken:
        return QStringLiteral("discord-bot-token");
    case SecretKind::GoogleApiKey:
        return QStringLiteral("google-api-key");
    case SecretKind::StripeKey:
        return QStringLiteral("stripe-key");
    case SecretKind::JsonWebToken:
        return QStringLiteral("jwt");
    case SecretKind::PrivateKey:
        return QStringLiteral("private-key");
    case SecretKind::CardNumber:
        return QStringLiteral("card-number");
    case SecretKind::HighEntropy:
        return QStringLiteral("high-entropy");
    }
    return QStringLiteral("unknown");
}

bool passes_luhn(QStringView digits) {
    int sum = 0;
    int count = 0;
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (!digits[i].isDigit() || digits[i].unicode() > '9')
            continue;
        int d = digits[i].unicode() - '0';
        if (count % 2 == 1) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        ++count;
    }
    return count > 0 && sum % 10 == 0;
}

double shannon_entropy(QStringView text) {
    if (text.isEmpty())
        return 0;
    QHash<char16_t, int> counts;
    for (QChar c : text)
        ++counts[c.unicode()];
    double bits = 0;
    for (int n : std::as_const(counts)) {
        const double p = double(n) / double(text.size());
        bits -= p * std::log2(p);
    }
    return bits;
}

bool looks_random(QStringView run) {
    // Calibrated on random tokens of 20 to 64 characters (base64, letters and digits, capitals
    // and digits: 94 % of those with 20 characters pass, 99 % of those with 40) against
    // identifiers, file names, paths, dates and versions.  Random small letters with digits pass
    // less often (about 3 in 4): they have long runs of small letters that read like words.
    const qsizetype n = run.size();
    if (n < 20)
        return false;
    enum Class { Upper, Lower, Digit, Symbol };
    const auto class_of = [](QChar c) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return Upper;
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            return Lower;
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return Digit;
        return Symbol;
    };
    bool letters = false, digits = false, lower_hex_only = true, upper_hex_only = true;
    int changes = 0;
    int digit_run = 0, longest_digit_run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = run[i];
        const Class k = class_of(c);
        letters |= k == Upper || k == Lower;
        digits |= k == Digit;
        const bool dash = c == QLatin1Char('-');
        lower_hex_only &= k == Digit || dash || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
        upper_hex_only &= k == Digit || dash || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        digit_run = k == Digit ? digit_run + 1 : 0;
        longest_digit_run = std::max(longest_digit_run, digit_run);
        if (i > 0 && class_of(run[i - 1]) != k)
            ++changes;
    }
    // Hex digests, UUIDs and numbers with letters around them (dates, build ids) are not secrets
    // this can tell from text.
    if (!letters || !digits || lower_hex_only || upper_hex_only || longest_digit_run >= 6)
        return false;
    // Random characters of a 64-letter alphabet have nearly log2(n) bits each for short runs; a
    // little less as repeats become likely.
    const double span = double(std::min<qsizetype>(n, 64));
    const double needed = std::log2(span) - 0.75 - (span - 20) / 44 * 0.4;
    if (shannon_entropy(run) < needed)
        return false;
    if (double(changes) / double(n - 1) <= 0.2)
        return false;
    // Pieces that read as words: a capital or not, then three or more small letters with vowels
    // in them and no five consonants in a row.
    static const Pattern kPiece(QStringLiteral("[A-Z]?[a-z]{3,}"));
    static const Pattern kConsonants(QStringLiteral("[^aeiouyAEIOUY]{5}"));
    qsizetype wordy = 0;
    QRegularExpressionMatchIterator it = kPiece.globalMatch(run);
    while (it.hasNext()) {
        const QStringView piece = it.next().capturedView(0);
        const auto vowels =
            std::count_if(piece.begin(), piece.end(), [](QChar c) { return QStringView(u"aeiouyAEIOUY").contains(c); });
        if (vowels * 4 >= piece.size() && !kConsonants.match(piece).hasMatch())
            wordy += piece.size();
    }
    return wordy * 2 < n;
}

QList<SecretHit> find_secrets(const QList<RecognizedWord>& words) {
    struct Found {
        qsizetype first;
        SecretHit hit;
    };
    std::vector<Found> found;
    std::vector<bool> used(size_t(words.size()), false);
    const auto cover = [&](qsizetype from, qsizetype to, SecretKind kind) {  // words [from, to]
        QRect box;
        for (qsizetype i = from; i <= to; ++i) {
            box = box.united(words[i].box);
            used[size_t(i)] = true;
        }
        found.push_back({from, SecretHit{box, kind}});
    };

    // The lines: [first word, last word] each, in reading order.
    std::vector<std::pair<qsizetype, qsizetype>> lines;
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i == 0 || words[i].line != words[i - 1].line)
            lines.emplace_back(i, i);
        else
            lines.back().second = i;
    }
    const auto line_text = [&](size_t l) {
        QStringList parts;
        for (qsizetype i = lines[l].first; i <= lines[l].second; ++i)
            parts.append(words[i].text);
        return parts.join(QLatin1Char(' '));
    };

    // Private keys: the header line, and below it the body down to the end line when there is
    // one, else the lines that read as a key's body.
    for (size_t l = 0; l < lines.size(); ++l) {
        if (used[size_t(lines[l].first)] || !is_key_header(line_text(l)))
            continue;
        size_t last = l;
        for (size_t below = l + 1; below < lines.size() && below <= l + kMaxKeyLines; ++below) {
            const QString text = line_text(below);
            if (is_key_header(text))
                break;
            if (is_key_footer(text)) {
                last = below;
                break;
            }
        }
        if (last == l)
            while (last + 1 < lines.size() && is_key_body(line_text(last + 1)))
                ++last;
        cover(lines[l].first, lines[last].second, SecretKind::PrivateKey);
        l = last;
    }

    // Card numbers: the longest stretch of digit words in a line, from its leftmost start, that
    // is laid out as a card number and passes the check.
    for (const auto& [first, last] : lines) {
        for (qsizetype start = first; start <= last; ++start) {
            if (used[size_t(start)] || !digit_groups(words[start].text))
                continue;
            QList<int> groups;
            QString digits;
            qsizetype best = -1;
            for (qsizetype end = start; end <= last && !used[size_t(end)]; ++end) {
                const std::optional<QList<int>> more = digit_groups(words[end].text);
                if (!more)
                    break;
                groups += *more;
                for (QChar c : trimmed_word(words[end].text))
                    if (c.isDigit())
                        digits += c;
                if (card_grouping(groups) && card_start(digits.front()) && passes_luhn(digits))
                    best = end;
            }
            if (best >= 0) {
                cover(start, best, SecretKind::CardNumber);
                start = best;
            }
        }
    }

    // Tokens split at their prefix.
    for (const auto& [first, last] : lines) {
        for (qsizetype i = first; i < last; ++i) {
            if (used[size_t(i)] || used[size_t(i + 1)])
                continue;
            const std::optional<SecretKind> kind = split_token_prefix(trimmed_word(words[i].text));
            if (kind && is_token_rest(trimmed_word(words[i + 1].text))) {
                cover(i, i + 1, *kind);
                ++i;
            }
        }
    }

    // Everything else lies in one word.
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (used[size_t(i)])
            continue;
        if (const std::optional<SecretKind> kind = word_secret(words[i].text))
            cover(i, i, *kind);
    }

    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.first < b.first; });
    QList<SecretHit> hits;
    for (const Found& f : found)
        hits.append(f.hit);
    return hits;
}

}  // namespace folvane
