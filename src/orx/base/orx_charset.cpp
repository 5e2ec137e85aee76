/*
 * Converts text between GBK and UTF-8 through iconv and turns GBK text into pinyin.
 * CCharsetConvert owns one iconv descriptor: it has to be opened before Iconv(), which skips bytes
 * it cannot convert, and it moves with the object. The two ORX charset functions convert a whole
 * string in one go with a descriptor of their own and fail on bad input instead. GBKToPINYIN needs
 * no iconv: it works out a code from a byte pair and looks the syllable up by range for level-1
 * characters and by direct index for level 2.
 */
#include "orx/base/orx_charset.h"

#include "orx/base/orx_pinyin_level2.h"

#include <ace/OS_NS_stdlib.h>

#include <cerrno>
#include <cstddef>
#include <utility>

namespace {

// iconv_open() reports failure with this value; here it also marks a converter with nothing open.
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// start is the row times 100 plus the place in the row, both counted from 1: 1601 is row 16, place
// 1, bytes 0xB0 0xA1.
struct Syllable {
    const char *text;
    int start;
};

// Level-1 GB2312 characters are ordered by pinyin: each syllable covers the
// codes from its start up to the next start.
const Syllable kLevel1[] = {
    {"a", 1601}, {"ai", 1603}, {"an", 1616}, {"ang", 1625}, {"ao", 1628}, {"ba", 1637},
    {"bai", 1655}, {"ban", 1663}, {"bang", 1678}, {"bao", 1690}, {"bei", 1713}, {"ben", 1728},
    {"beng", 1732}, {"bi", 1738}, {"bian", 1762}, {"biao", 1774}, {"bie", 1778}, {"bin", 1782},
    {"bing", 1788}, {"bo", 1803}, {"bu", 1822}, {"ca", 1833}, {"cai", 1834}, {"can", 1845},
    {"cang", 1852}, {"cao", 1857}, {"ce", 1862}, {"ceng", 1867}, {"cha", 1869}, {"chai", 1880},
    {"chan", 1883}, {"chang", 1893}, {"chao", 1912}, {"che", 1921}, {"chen", 1927}, {"cheng", 1937},
    {"chi", 1952}, {"chong", 1968}, {"chou", 1973}, {"chu", 1985}, {"chuai", 2007}, {"chuan", 2008},
    {"chuang", 2015}, {"chui", 2021}, {"chun", 2026}, {"chuo", 2033}, {"ci", 2035}, {"cong", 2047},
    {"cou", 2053}, {"cu", 2054}, {"cuan", 2058}, {"cui", 2061}, {"cun", 2069}, {"cuo", 2072},
    {"da", 2078}, {"dai", 2084}, {"dan", 2102}, {"dang", 2117}, {"dao", 2122}, {"de", 2134},
    {"deng", 2137}, {"di", 2144}, {"dian", 2163}, {"diao", 2179}, {"die", 2188}, {"ding", 2201},
    {"diu", 2210}, {"dong", 2211}, {"dou", 2221}, {"du", 2228}, {"duan", 2243}, {"dui", 2249},
    {"dun", 2253}, {"duo", 2262}, {"e", 2274}, {"en", 2287}, {"er", 2288}, {"fa", 2302},
    {"fan", 2310}, {"fang", 2327}, {"fei", 2338}, {"fen", 2350}, {"feng", 2365}, {"fo", 2380},
    {"fou", 2381}, {"fu", 2382}, {"ga", 2433}, {"gai", 2435}, {"gan", 2441}, {"gang", 2452},
    {"gao", 2461}, {"ge", 2471}, {"gei", 2488}, {"gen", 2489}, {"geng", 2491}, {"gong", 2504},
    {"gou", 2519}, {"gu", 2528}, {"gua", 2546}, {"guai", 2552}, {"guan", 2555}, {"guang", 2566},
    {"gui", 2569}, {"gun", 2585}, {"guo", 2588}, {"ha", 2594}, {"hai", 2601}, {"han", 2608},
    {"hang", 2627}, {"hao", 2630}, {"he", 2639}, {"hei", 2657}, {"hen", 2659}, {"heng", 2663},
    {"hong", 2668}, {"hou", 2677}, {"hu", 2684}, {"hua", 2708}, {"huai", 2717}, {"huan", 2722},
    {"huang", 2736}, {"hui", 2750}, {"hun", 2771}, {"huo", 2777}, {"ji", 2787}, {"jia", 2846},
    {"jian", 2863}, {"jiang", 2909}, {"jiao", 2922}, {"jie", 2950}, {"jin", 2977}, {"jing", 3003},
    {"jiong", 3028}, {"jiu", 3030}, {"ju", 3047}, {"juan", 3072}, {"jue", 3079}, {"jun", 3089},
    {"ka", 3106}, {"kai", 3110}, {"kan", 3115}, {"kang", 3121}, {"kao", 3128}, {"ke", 3132},
    {"ken", 3147}, {"keng", 3151}, {"kong", 3153}, {"kou", 3157}, {"ku", 3161}, {"kua", 3168},
    {"kuai", 3173}, {"kuan", 3177}, {"kuang", 3179}, {"kui", 3187}, {"kun", 3204}, {"kuo", 3208},
    {"la", 3212}, {"lai", 3219}, {"lan", 3222}, {"lang", 3237}, {"lao", 3244}, {"le", 3253},
    {"lei", 3255}, {"leng", 3266}, {"li", 3269}, {"lia", 3309}, {"lian", 3310}, {"liang", 3324},
    {"liao", 3335}, {"lie", 3348}, {"lin", 3353}, {"ling", 3364}, {"liu", 3379}, {"long", 3390},
    {"lou", 3405}, {"lu", 3411}, {"lv", 3431}, {"luan", 3445}, {"lue", 3451}, {"lun", 3453},
    {"luo", 3460}, {"ma", 3472}, {"mai", 3481}, {"man", 3487}, {"mang", 3502}, {"mao", 3508},
    {"me", 3520}, {"mei", 3521}, {"men", 3537}, {"meng", 3540}, {"mi", 3548}, {"mian", 3562},
    {"miao", 3571}, {"mie", 3579}, {"min", 3581}, {"ming", 3587}, {"miu", 3593}, {"mo", 3594},
    {"mou", 3617}, {"mu", 3620}, {"na", 3635}, {"nai", 3642}, {"nan", 3647}, {"nang", 3650},
    {"nao", 3651}, {"ne", 3656}, {"nei", 3657}, {"nen", 3659}, {"neng", 3660}, {"ni", 3661},
    {"nian", 3672}, {"niang", 3679}, {"niao", 3681}, {"nie", 3683}, {"nin", 3690}, {"ning", 3691},
    {"niu", 3703}, {"nong", 3707}, {"nu", 3711}, {"nv", 3714}, {"nuan", 3715}, {"nue", 3716},
    {"nuo", 3718}, {"o", 3722}, {"ou", 3723}, {"pa", 3730}, {"pai", 3736}, {"pan", 3742},
    {"pang", 3750}, {"pao", 3755}, {"pei", 3762}, {"pen", 3771}, {"peng", 3773}, {"pi", 3787},
    {"pian", 3810}, {"piao", 3814}, {"pie", 3818}, {"pin", 3820}, {"ping", 3825}, {"po", 3834},
    {"pou", 3842}, {"pu", 3843}, {"qi", 3858}, {"qia", 3894}, {"qian", 3903}, {"qiang", 3925},
    {"qiao", 3933}, {"qie", 3948}, {"qin", 3953}, {"qing", 3964}, {"qiong", 3977}, {"qiu", 3979},
    {"qu", 3987}, {"quan", 4006}, {"que", 4017}, {"qun", 4025}, {"ran", 4027}, {"rang", 4031},
    {"rao", 4036}, {"re", 4039}, {"ren", 4041}, {"reng", 4051}, {"ri", 4053}, {"rong", 4054},
    {"rou", 4064}, {"ru", 4067}, {"ruan", 4077}, {"rui", 4079}, {"run", 4082}, {"ruo", 4084},
    {"sa", 4086}, {"sai", 4089}, {"san", 4093}, {"sang", 4103}, {"sao", 4106}, {"se", 4110},
    {"sen", 4113}, {"seng", 4114}, {"sha", 4115}, {"shai", 4124}, {"shan", 4126}, {"shang", 4142},
    {"shao", 4150}, {"she", 4161}, {"shen", 4173}, {"sheng", 4189}, {"shi", 4206}, {"shou", 4253},
    {"shu", 4263}, {"shua", 4302}, {"shuai", 4304}, {"shuan", 4308}, {"shuang", 4310},
    {"shui", 4313}, {"shun", 4317}, {"shuo", 4321}, {"si", 4325}, {"song", 4341}, {"sou", 4349},
    {"su", 4353}, {"suan", 4365}, {"sui", 4368}, {"sun", 4379}, {"suo", 4382}, {"ta", 4390},
    {"tai", 4405}, {"tan", 4414}, {"tang", 4432}, {"tao", 4445}, {"te", 4456}, {"teng", 4457},
    {"ti", 4461}, {"tian", 4476}, {"tiao", 4484}, {"tie", 4489}, {"ting", 4492}, {"tong", 4508},
    {"tou", 4521}, {"tu", 4525}, {"tuan", 4536}, {"tui", 4538}, {"tun", 4544}, {"tuo", 4547},
    {"wa", 4558}, {"wai", 4565}, {"wan", 4567}, {"wang", 4584}, {"wei", 4594}, {"wen", 4633},
    {"weng", 4643}, {"wo", 4646}, {"wu", 4655}, {"xi", 4684}, {"xia", 4725}, {"xian", 4738},
    {"xiang", 4764}, {"xiao", 4784}, {"xie", 4809}, {"xin", 4829}, {"xing", 4839}, {"xiong", 4854},
    {"xiu", 4861}, {"xu", 4870}, {"xuan", 4889}, {"xue", 4905}, {"xun", 4911}, {"ya", 4925},
    {"yan", 4941}, {"yang", 4974}, {"yao", 4991}, {"ye", 5012}, {"yi", 5027}, {"yin", 5080},
    {"ying", 5102}, {"yo", 5120}, {"yong", 5121}, {"you", 5136}, {"yu", 5156}, {"yuan", 5207},
    {"yue", 5227}, {"yun", 5237}, {"za", 5249}, {"zai", 5252}, {"zan", 5259}, {"zang", 5263},
    {"zao", 5266}, {"ze", 5280}, {"zei", 5284}, {"zen", 5285}, {"zeng", 5286}, {"zha", 5290},
    {"zhai", 5310}, {"zhan", 5316}, {"zhang", 5333}, {"zhao", 5348}, {"zhe", 5358}, {"zhen", 5368},
    {"zheng", 5384}, {"zhi", 5405}, {"zhong", 5448}, {"zhou", 5459}, {"zhu", 5473}, {"zhua", 5505},
    {"zhuai", 5507}, {"zhuan", 5508}, {"zhuang", 5514}, {"zhui", 5521}, {"zhun", 5527},
    {"zhuo", 5529}, {"zi", 5540}, {"zong", 5555}, {"zou", 5562}, {"zu", 5566}, {"zuan", 5574},
    {"zui", 5576}, {"zun", 5580}, {"zuo", 5582},
};

constexpr int kLevel1Count = sizeof(kLevel1) / sizeof(kLevel1[0]);
// An entry lost or added by mistake stops the build here; the starts have to stay ascending too,
// which the search relies on and this does not check.
static_assert(kLevel1Count == 397, "level-1 syllable table");
constexpr int kLevel1First = 1601;
// The last syllable has no next start to end it, so this limit does: zuo covers 5582 to 5589.
constexpr int kLevel1Last = 5589;

// One conversion of a whole string; nothing is skipped.
int ConvertString(COrxString &text, const char *target, const char *source, size_t factor)
{
    if (text.length() == 0)
        return 0;
    iconv_t cd = iconv_open(target, source);
    if (cd == kNoDescriptor)
        return -1;
    // factor is how many output bytes one input byte may need; ten bytes with factor 3 get a
    // buffer of 30.
    size_t size = static_cast<size_t>(text.length()) * factor;
    char *buffer = static_cast<char *>(ACE_OS::malloc(size));
    if (buffer == nullptr) {
        iconv_close(cd);
        return -1;
    }
    char *in = const_cast<char *>(text.c_str());
    size_t inLeft = text.length();
    char *out = buffer;
    size_t outLeft = size;
    int result = -1;
    // iconv() returns -1 on a bad or cut-off sequence and otherwise a count, so other values mean
    // success. text is replaced only then; after a failure it keeps its old content.
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) {
        text.assign(buffer, static_cast<unsigned>(size - outLeft));
        result = 0;
    }
    ACE_OS::free(buffer);
    iconv_close(cd);
    return result;
}

} // namespace

CCharsetConvert::CCharsetConvert(CCharsetConvert &&other) noexcept : m_cd(other.m_cd)
{
    // The source gives the descriptor up, so it cannot be closed a second time through that
    // object.
    other.m_cd = kNoDescriptor;
}

CCharsetConvert &CCharsetConvert::operator=(CCharsetConvert &&other) noexcept
{
    // Without this check a self-move would close the descriptor and lose it.
    if (this != &other) {
        CloseIconvCD();
        m_cd = other.m_cd;
        other.m_cd = kNoDescriptor;
    }
    return *this;
}

void CCharsetConvert::CloseIconvCD()
{
    if (m_cd != kNoDescriptor) {
        iconv_close(m_cd);
        m_cd = kNoDescriptor;
    }
}

int CCharsetConvert::OpenGBKToUTF8Iconv()
{
    return OpenIconv("utf-8", "gbk");
}

int CCharsetConvert::OpenUTF8ToGBKIconv()
{
    return OpenIconv("gbk", "utf-8");
}

int CCharsetConvert::OpenIconv(const char *target, const char *source)
{
    // The old descriptor goes before the names are checked, so after a failure the converter is
    // closed rather than still on its former pair.
    CloseIconvCD();
    if (target == nullptr || source == nullptr)
        return -1;
    m_cd = iconv_open(target, source);
    return m_cd == kNoDescriptor ? -1 : 0;
}

// inLeft and outLeft go in as sizes and come back as what is left, so the bytes written are the
// outLeft passed in less the one returned. Skipped bytes do not change the result 0. Input should
// end on a whole character, as the bytes of a cut one are skipped: the UTF-8 bytes 0xE4 0xB8 alone
// give no output.
int CCharsetConvert::Iconv(char *in, unsigned &inLeft, char *out, unsigned &outLeft)
{
    if (m_cd == kNoDescriptor)
        return -1;
    char *ip = in;
    size_t il = inLeft;
    char *op = out;
    size_t ol = outLeft;
    int result = 0;
    // A failed call leaves the pointers at the byte that stopped it, so the loop goes on from
    // there: UTF-8 input of a, 0xFF, b writes a, skips 0xFF and writes b.
    while (iconv(m_cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        // Output full: dropping input would only lose text behind what fits.
        if (errno == E2BIG || il == 0) {
            result = -1;
            break;
        }
        ++ip; // a byte that cannot be converted
        --il;
    }
    inLeft = static_cast<unsigned>(il);
    outLeft = static_cast<unsigned>(ol);
    return result;
}

namespace ORX {

int UTF8ToGBK(COrxString &text)
{
    // Factor 1 is enough: ASCII stays one byte, and the two-byte GBK characters take at least two
    // in UTF-8.
    return ConvertString(text, "GBK", "UTF-8", 1);
}

int GBKToUTF8(COrxString &text)
{
    // A single GBK byte can become three UTF-8 bytes (0x80 is the euro sign).
    return ConvertString(text, "UTF-8", "GBK", 3);
}

// Appends to out without clearing it and puts nothing between syllables: the bytes 0xD6 0xD0 0xB9
// 0xFA give the codes 5448 and 2590 and so zhongguo. Empty input is an error and leaves out alone.
int GBKToPINYIN(const COrxString &in, COrxString &out)
{
    unsigned length = in.length();
    if (length == 0)
        return -1;
    // Plain char may be signed, and bytes from 0x80 up would then turn negative in the sums below.
    const auto *bytes = reinterpret_cast<const unsigned char *>(in.c_str());
    unsigned i = 0;
    while (i < length) {
        unsigned char b = bytes[i];
        if (b >= 1 && b <= 159) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // A lead byte in the last place pairs with the terminating NUL.
        unsigned char t = bytes[i + 1];
        // The same as 100 * (b - 160) + (t - 160), row and place in one number: 0xB0 0xA1 gives
        // 17600 + 161 - 16160 = 1601.
        int code = 100 * b + t - 16160;
        i += 2;
        const char *syllable = nullptr;
        if (code >= kLevel1First && code <= kLevel1Last) {
            // Searching from the end, the first start not above the code is the right one: 2590
            // passes ha at 2594 and stops at guo, 2588.
            for (int k = kLevel1Count - 1; k >= 0; --k) {
                if (kLevel1[k].start <= code) {
                    syllable = kLevel1[k].text;
                    break;
                }
            }
        } else if (code >= ORX_PINYIN_LEVEL2_FIRST && code <= ORX_PINYIN_LEVEL2_LAST) {
            // Level 2 has one entry per code, so the distance from the first code is the index.
            syllable = g_orxPinyinLevel2[code - ORX_PINYIN_LEVEL2_FIRST];
        }
        out += syllable != nullptr ? syllable : "?";
    }
    return 0;
}

} // namespace ORX
