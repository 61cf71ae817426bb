/*
 * Runs a textual grammar over an input text and builds a tree of nodes from it. When the grammar
 * lines change, compileGrammar names every rule, rewrites rule references to rule numbers and
 * compiles each body into a sequence of Elements. Execute then runs step() on rule 0. step() walks
 * one sequence over the input and calls matchRule/evalRule for each rule reference. matchRule may
 * remember outcomes in a MemoTable. Nodes live in a NodeArena of aligned chunks, where a node
 * finds its parser from its own address and child lists are packed numbers.
 */
#include "parser/TatBaseParser.h"

#include "platform/AlignedPages.h"

#include <QRegularExpression>
#if defined(__SANITIZE_ADDRESS__)
#define QW_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QW_ASAN 1
#endif
#endif
#ifdef QW_ASAN
#include <sanitizer/asan_interface.h>
#endif
#include <cstdlib>
#include <new>

namespace atparser_detail {

// One element of a rule body, as read from the rule text.
struct Element {
    // One kind per construct that readElement recognises: a blank, a "..." literal, [..] optional,
    // (..) one or more, {..|..} alternatives, <n> rule reference, @ letter, # digit, $ quoted
    // text, % any character, ~ word end, &n character set, & custom test; any other character is
    // Char.
    enum Kind : std::uint8_t {
        Space,
        Literal,
        Optional,
        Repeat,
        Alternatives,
        RuleRef,
        Letter,
        Digit,
        Quoted,
        AnyChar,
        WordEnd,
        CharClass,
        CustomTest,
        Char,
        GrammarError,
    };
    // Char is also the kind of every character inside a literal, which is compiled in literal
    // mode.
    Kind kind = Char;
    char16_t ch = 0;
    int number = 0;                          // rule number or character set
    int textIndex = 0;                       // 1-based index into the rule text after the element
    QString error;                           // GrammarError
    QStringList subTexts;                    // sub-expressions as text: one, or the alternatives
    std::vector<std::unique_ptr<Expr>> subs; // the same, compiled
};

// A compiled sequence of elements; a GrammarError element ends it, as the interpretation stops there.
struct Expr {
    std::vector<Element> elements;
    // Length of the compiled text; step reports textLength + 1 as the rule text index once the
    // sequence is used up.
    int textLength = 0;
};

// Ends a parse whose rules nest deeper than MaxRuleDepth.
struct TooDeep {
    // Thrown by evalRule and caught only in Execute, which turns it into a mismatch at `position`
    // blamed on `rule`.
    int position;
    int rule;
};

// Result of one step() call: how it ended, the character expected when it failed right after a
// match, the 1-based input position it stopped at, and the 1-based rule text index it had reached.
struct StepOut {
    std::uint8_t status = psRunning;
    char16_t expected = 0;
    int position = 0;
    int ruleTextIndex = 0;
};

// Outcome of one rule at one position. A matched outcome names the node first built for it; that
// node stays alive (in the tree, or parked here when discarded) until the parse ends. Kept small:
// a long statement remembers hundreds of thousands of outcomes.
struct MemoEntry {
    std::int32_t next = -1; // the next entry of the same group of positions
    int position = 0;
    int errPos = 0;         // furthest error reached inside, with the rule and status that first reached it
    // Valid only while `matched`; the tree node, or the parked one, that a later lookup at this
    // rule and position reattaches or copies.
    std::uint32_t node = 0; // arena number
    std::int16_t rule = 0;
    std::int16_t errRule = 0;
    char16_t expected = 0;
    // With GroupBits 1 this is 0 or 1; position 7 is group 3, offset 1.
    std::uint8_t offset = 0; // of the start within its group
    std::uint8_t status = psRunning;
    std::uint8_t errStatus = psRunning;
    bool matched = false;
    bool parked = false; // the entry owns `node`, which was discarded from the tree
};

// Remembered outcomes: for each pair of positions, a chain of the entries that start there.
// Memory grows with what the parse remembers (plus a link per pair), not rules times length; the
// entries near the place being parsed are found near each other, as they were made together.
// Entries live in fixed chunks, so that a growing table never holds an old and a new copy at once.
struct MemoTable {
    // 4096 entries per chunk; entry 5000 is chunk 1, slot 904.
    static constexpr int ChunkBits = 12;
    static constexpr std::int32_t ChunkSize = 1 << ChunkBits;
    // Two neighbouring positions share one chain head, which halves the heads array; find tells
    // them apart by `offset`.
    static constexpr int GroupBits = 1;
    // Rule numbers are stored in 16 bits.
    static constexpr int MaxRules = 32767;

    // Sized by reset to (length >> GroupBits) + 1; for length 10 that is 6 heads.
    std::vector<std::int32_t> heads; // group of positions -> first entry, -1 for none
    std::vector<std::unique_ptr<MemoEntry[]>> chunks;
    std::int32_t count = 0;
    int positions = 0;

    // Parked nodes are freed by the parser before this. What a short statement needs is kept for the
    // next parse; the table of a long one is freed at once.
    void clear() {
        // The first chunk stays allocated and count restarts at 0, so the next parse overwrites
        // its entries in place.
        count = 0;
        if (chunks.size() > 1)
            chunks.resize(1);
        // More than 65536 heads means a long statement, and that array is freed rather than kept.
        if (heads.capacity() > (size_t(1) << 16))
            std::vector<std::int32_t>().swap(heads);
    }
    void reset(int length) {
        clear();
        positions = length;
        // All chains become empty (-1); `positions` bounds covers(), so positions 0 .. length-1
        // can be remembered.
        heads.assign(static_cast<size_t>((length >> GroupBits) + 1), -1);
    }
    MemoEntry& at(std::int32_t i) {
        return chunks[static_cast<size_t>(i >> ChunkBits)][static_cast<size_t>(i & (ChunkSize - 1))];
    }
    bool covers(int pos) const { return pos >= 0 && pos < positions; }
    // Walks one chain, newest entry first, comparing rule and offset; the cost grows with the
    // number of entries made in this group.
    MemoEntry* find(int rule, int pos) {
        if (!covers(pos))
            return nullptr;
        const auto offset = static_cast<std::uint8_t>(pos & ((1 << GroupBits) - 1));
        for (std::int32_t i = heads[static_cast<size_t>(pos >> GroupBits)]; i >= 0;) {
            MemoEntry& e = at(i);
            if (e.rule == rule && e.offset == offset)
                return &e;
            i = e.next;
        }
        return nullptr;
    }
    // The entry must not exist yet.
    MemoEntry& make(int rule, int pos) {
        // When the chunks are full a new one is added; entries already made never move, so
        // references to them stay valid.
        if (count == static_cast<std::int32_t>(chunks.size()) * ChunkSize)
            chunks.push_back(std::make_unique<MemoEntry[]>(ChunkSize));
        std::int32_t& head = heads[static_cast<size_t>(pos >> GroupBits)];
        MemoEntry& e = at(count);
        e = MemoEntry();
        e.rule = static_cast<std::int16_t>(rule);
        e.offset = static_cast<std::uint8_t>(pos & ((1 << GroupBits) - 1));
        // The new entry becomes the chain's head, so it is found before older entries of the same
        // group.
        e.next = head;
        head = count++;
        return e;
    }
};

// The nodes of a parser's tree, in chunks aligned to their size: a node finds its chunk's header, and
// through it its parser, from its own address, so that it needs no pointers of its own. Nodes are
// numbered (chunk, slot); a list of children is one number or the number of a block of numbers.
// While a parse runs, freed nodes are reused; afterwards a chunk whose nodes are all freed goes back
// to the system at once, so that a tree taken apart while a model is built from it shrinks as the
// model grows.
struct NodeArena {
    // 64 KiB chunks of 16-byte nodes give 4096 slots; slot 0 holds the Header, so 4095 nodes fit
    // in a chunk.
    static constexpr std::size_t ChunkBytes = std::size_t(1) << 16;
    static constexpr int SlotBits = 12;
    static constexpr std::uint32_t SlotMask = (1u << SlotBits) - 1;
    // 2^19 chunks of 2^12 slots keep a node number below 2^31, so the list encoding's left shift
    // by one still fits 32 bits.
    static constexpr std::size_t MaxChunks = std::size_t(1) << (31 - SlotBits); // numbers fit 31 bits
    static_assert(sizeof(TNoTerminalNode) == 16, "a node is 16 bytes");
    static_assert(ChunkBytes == sizeof(TNoTerminalNode) << SlotBits, "the slots fill a chunk");

    // Starts every chunk: the owning parser, the chunk's index in `chunks`, and how many of its
    // nodes are alive.
    struct Header {
        TatBaseParser* parser;
        std::uint32_t index;
        std::uint32_t live;
    };
    static_assert(sizeof(Header) <= sizeof(TNoTerminalNode), "the header takes slot 0");

    // Taking the first item only moves `first`, so that a list can be consumed from the front.
    struct Block {
        std::uint32_t count;
        std::uint32_t capacity;
        std::uint32_t first;
        // The numbers begin right after the header in the same allocation.
        std::uint32_t* base() { return reinterpret_cast<std::uint32_t*>(this + 1); }
        std::uint32_t* items() { return base() + first; }
    };

    explicit NodeArena(TatBaseParser* owner) : parser(owner) {}
    ~NodeArena() {
        reset();
        for (Header* header : chunks)
            freeChunk(header);
    }
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;

    TatBaseParser* parser;
    std::vector<Header*> chunks; // null once given back
    std::uint32_t next = 0;      // the next unused number; at a chunk's end (low bits zero): none left
    std::vector<std::uint32_t> freed;
    bool reuse = true;
    std::vector<Block*> blocks;
    std::vector<std::uint32_t> freeBlocks;

    // Clearing the low 16 bits of any address inside a chunk gives its start. This relies on each
    // chunk beginning at a multiple of ChunkBytes.
    static Header* headerOf(const void* p) {
        return reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(p) & ~(ChunkBytes - 1));
    }
    static NodeArena& of(const void* p);

    TNoTerminalNode* at(std::uint32_t id) const {
        return reinterpret_cast<TNoTerminalNode*>(chunks[id >> SlotBits]) + (id & SlotMask);
    }

    // Numbers freed during a parse are reused last-in first-out. Otherwise the next slot is taken,
    // and a new chunk is opened when `next` sits at a chunk boundary, including the first call,
    // when next is 0.
    std::uint32_t make() {
        std::uint32_t id;
        if (!freed.empty()) {
            id = freed.back();
            freed.pop_back();
        } else {
            if ((next & SlotMask) == 0) {
                // Past 2^19 chunks a node number would no longer fit the list encoding.
                if (chunks.size() >= MaxChunks)
                    throw std::bad_alloc();
                void* memory = AlignedPages::Allocate(ChunkBytes);
                auto* header = new (memory) Header{parser, static_cast<std::uint32_t>(chunks.size()), 0};
                chunks.push_back(header);
                // Slot 0 belongs to the header, so chunk 2's first node is number (2 << 12) | 1 =
                // 8193.
                next = (header->index << SlotBits) | 1;
            }
            id = next++;
        }
        // The slot must be unpoisoned before the constructor writes to it.
        markUsable(at(id), true);
        new (at(id)) TNoTerminalNode();
        // The live count decides when a chunk can be given back after reuse stops.
        ++chunks[id >> SlotBits]->live;
        return id;
    }
    static void freeChunk(Header* header) {
#ifdef QW_ASAN
        ASAN_UNPOISON_MEMORY_REGION(header, ChunkBytes); // the system may map the pages again
#endif
        AlignedPages::Free(header, ChunkBytes);
    }
    // Under the address sanitizer a freed node may not be read until it is made again.
    static void markUsable([[maybe_unused]] TNoTerminalNode* node, [[maybe_unused]] bool usable) {
#ifdef QW_ASAN
        if (usable)
            ASAN_UNPOISON_MEMORY_REGION(node, sizeof(TNoTerminalNode));
        else
            ASAN_POISON_MEMORY_REGION(node, sizeof(TNoTerminalNode));
#endif
    }
    // The node must be childless.
    void release(std::uint32_t id) {
        // The slot is poisoned and counted out. While reuse is on its number waits in `freed`;
        // afterwards an emptied chunk is returned to the system.
        markUsable(at(id), false);
        Header* header = chunks[id >> SlotBits];
        --header->live;
        if (reuse)
            freed.push_back(id);
        else if (header->live == 0)
            giveBack(header);
    }
    // The last chunk is kept, as `next` still hands out its slots. A returned chunk's entry
    // becomes null rather than being removed, so the numbers of the other chunks keep their
    // meaning.
    void giveBack(Header* header) {
        const std::uint32_t index = header->index;
        if (index + 1 == chunks.size())
            return; // the chunk new nodes come from
        freeChunk(header);
        chunks[index] = nullptr;
    }
    // From now on freed nodes are not reused but given back with their chunks.
    void stopReuse() {
        reuse = false;
        std::vector<std::uint32_t>().swap(freed);
        for (Header* header : chunks)
            if (header && header->live == 0)
                giveBack(header);
    }
    // Keeps the first chunk for the next parse: most statements need no other.
    void reset() {
        Header* kept = chunks.empty() ? nullptr : chunks.front();
        for (Header* header : chunks)
            if (header != kept)
                freeChunk(header);
        std::vector<Header*>().swap(chunks);
        next = 0;
        if (kept) {
            kept->live = 0;
            chunks.push_back(kept);
            next = 1;
        }
        std::vector<std::uint32_t>().swap(freed);
        reuse = true;
        for (Block* block : blocks)
            std::free(block);
        std::vector<Block*>().swap(blocks);
        std::vector<std::uint32_t>().swap(freeBlocks);
    }

    // Lists: 0 empty, odd a lone node's number shifted left, even the block's number plus one, shifted.
    Block* block(std::uint32_t ref) const {
        // Valid only for an even, nonzero ref.
        return blocks[(ref >> 1) - 1];
    }
    int count(std::uint32_t ref) const {
        return ref == 0 ? 0 : (ref & 1) ? 1 : static_cast<int>(block(ref)->count);
    }
    // A lone node ignores `index`, as it is the only item.
    std::uint32_t item(std::uint32_t ref, int index) const {
        return (ref & 1) ? ref >> 1 : block(ref)->items()[index];
    }
    // The caller sets `count`; a block from here starts with its items at the front.
    static Block* allocateBlock(std::uint32_t capacity) {
        auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + capacity * sizeof(std::uint32_t)));
        if (!block)
            throw std::bad_alloc();
        block->capacity = capacity;
        block->first = 0;
        return block;
    }
    // Adding to an empty list stores the node itself. A second node turns the list into a block of
    // capacity 4 holding the old and the new number. A full block is first compacted, when its
    // consumed front is at least as large as its items, and otherwise doubled.
    void append(std::uint32_t& ref, std::uint32_t id) {
        if (ref == 0) {
            ref = (id << 1) | 1;
            return;
        }
        if (ref & 1) {
            Block* b = allocateBlock(4);
            b->count = 1;
            b->items()[0] = ref >> 1;
            std::uint32_t number;
            // Block numbers freed by take are reused, so `blocks` does not grow with every
            // short-lived list.
            if (!freeBlocks.empty()) {
                number = freeBlocks.back();
                freeBlocks.pop_back();
                blocks[number] = b;
            } else {
                number = static_cast<std::uint32_t>(blocks.size());
                blocks.push_back(b);
            }
            ref = (number + 1) << 1;
        }
        // A reference into `blocks`, so that a realloc that moves the block updates the stored
        // pointer.
        Block*& b = blocks[(ref >> 1) - 1];
        // Example: capacity 4, first 2, count 2: the two items move to the base and first becomes
        // 0, so no growth is needed.
        if (b->first + b->count == b->capacity && b->first >= b->count) {
            std::copy(b->items(), b->items() + b->count, b->base());
            b->first = 0;
        }
        if (b->first + b->count == b->capacity) {
            const std::uint32_t capacity = b->capacity * 2;
            auto* grown =
                static_cast<Block*>(std::realloc(b, sizeof(Block) + capacity * sizeof(std::uint32_t)));
            if (!grown)
                throw std::bad_alloc();
            grown->capacity = capacity;
            b = grown;
        }
        b->items()[b->count++] = id;
    }
    // Takes the number at `index` out of the list.
    std::uint32_t take(std::uint32_t& ref, int index) {
        if (ref & 1) {
            const std::uint32_t id = ref >> 1;
            ref = 0;
            return id;
        }
        const std::uint32_t number = (ref >> 1) - 1;
        Block* b = blocks[number];
        std::uint32_t* items = b->items();
        const std::uint32_t id = items[index];
        if (index == 0) {
            ++b->first;
            ++items;
        } else {
            std::copy(items + index + 1, items + b->count, items + index);
        }
        // A list back to one node holds it in place of the block: a rule tried after another
        // and failing would otherwise leave a block behind for every node of a long statement.
        if (--b->count <= 1) {
            // When index 0 was taken, `items` was already advanced, so in both paths items[0] is
            // the one remaining number.
            ref = b->count == 1 ? (items[0] << 1) | 1 : 0;
            std::free(b);
            blocks[number] = nullptr;
            freeBlocks.push_back(number);
        }
        return id;
    }
};

} // namespace atparser_detail

using namespace atparser_detail;

namespace {

// Only a-z are folded; every other character, non-ASCII letters included, is compared as it is.
inline char16_t upperAscii(char16_t c) {
    return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
}

QString grammarError(const char* what, const QString& rule) {
    return QStringLiteral("Incorrect grammar. %1 on '%2'").arg(QLatin1String(what), rule);
}

// Index of the bracket closing the one at `open`, counting that bracket kind only and ignoring
// characters between double quotes; -1 when there is none.
int findClose(const QString& text, int open, QChar openCh, QChar closeCh) {
    int depth = 0;
    bool quoted = false;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == openCh) {
            ++depth;
        } else if (c == closeCh) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

// Cuts a group's text at every bar outside double quotes and outside nested braces.
QStringList splitAlternatives(const QString& text) {
    QStringList out;
    int depth = 0;
    bool quoted = false;
    int from = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'{')
            ++depth;
        else if (c == u'}')
            --depth;
        else if (c == u'|' && depth == 0) {
            out << text.mid(from, i - from);
            from = i + 1;
        }
    }
    out << text.mid(from);
    return out;
}

// Reads the element starting at `index` (0-based) and moves `index` past it. Grammar faults throw.
void readElement(const QString& text, int& index, bool literal, const QString& ruleName, Element& e) {
    const QChar c = text[index];
    e.ch = c.unicode();
    if (literal) {
        e.kind = Element::Char;
        ++index;
        e.textIndex = index + 1;
        return;
    }
    auto bracketed = [&](Element::Kind kind, QChar close) {
        const int end = findClose(text, index, c, close);
        if (end < 0)
            throw EParserError(grammarError("Subexpression not terminated", ruleName));
        // "[]" or "{}" is rejected rather than compiled to an element that matches nothing.
        if (end == index + 1)
            throw EParserError(grammarError("Subexpression is empty", ruleName));
        e.kind = kind;
        const QString inner = text.mid(index + 1, end - index - 1);
        if (kind == Element::Alternatives)
            e.subTexts = splitAlternatives(inner);
        else if (kind == Element::RuleRef) {
            // A body's references are numbers by now. A name compileGrammar could not find is
            // written as -1, and a reference that is not a number also becomes -1.
            bool ok = false;
            e.number = inner.toInt(&ok);
            if (!ok)
                e.number = -1;
        } else
            e.subTexts = QStringList{inner};
        index = end + 1;
    };
    switch (c.unicode()) {
    case u' ':
        e.kind = Element::Space;
        ++index;
        break;
    case u'"': {
        // A literal ends at the next double quote, so a literal cannot hold one.
        const int end = text.indexOf(u'"', index + 1);
        if (end < 0)
            throw EParserError(grammarError("Literal string not terminated", ruleName));
        e.kind = Element::Literal;
        e.subTexts = QStringList{text.mid(index + 1, end - index - 1)};
        index = end + 1;
        break;
    }
    case u'[':
        bracketed(Element::Optional, u']');
        break;
    case u'(':
        bracketed(Element::Repeat, u')');
        break;
    case u'{':
        bracketed(Element::Alternatives, u'}');
        break;
    case u'<':
        bracketed(Element::RuleRef, u'>');
        break;
    case u'@':
        e.kind = Element::Letter;
        ++index;
        break;
    case u'#':
        e.kind = Element::Digit;
        ++index;
        break;
    case u'$':
        e.kind = Element::Quoted;
        ++index;
        break;
    case u'%':
        e.kind = Element::AnyChar;
        ++index;
        break;
    case u'~':
        e.kind = Element::WordEnd;
        ++index;
        break;
    case u'&':
        // Only an ASCII digit after & selects a set, so "&5" uses character set 5; & followed by
        // anything else is the rule's custom character test.
        if (index + 1 < text.size() && text[index + 1].isDigit() && text[index + 1].unicode() < 128) {
            e.kind = Element::CharClass;
            e.number = text[index + 1].unicode() - u'0';
            index += 2;
        } else {
            e.kind = Element::CustomTest;
            ++index;
        }
        break;
    default:
        e.kind = Element::Char;
        ++index;
        break;
    }
    // 1-based index just past the element: reading '@' at index 0 of "@#" leaves index 1 and sets
    // textIndex 2.
    e.textIndex = index + 1;
}

// A grammar fault does not stop compilation. It becomes a GrammarError element that ends its
// sequence, and step raises it only if a parse reaches that point. Sub-texts are compiled
// recursively, and a literal's text in literal mode.
std::unique_ptr<Expr> compileExpr(const QString& text, bool literal, const QString& ruleName) {
    auto expr = std::make_unique<Expr>();
    expr->textLength = text.size();
    int index = 0;
    while (index < text.size()) {
        Element e;
        try {
            readElement(text, index, literal, ruleName, e);
        } catch (const EParserError& error) {
            e = Element();
            e.kind = Element::GrammarError;
            e.error = error.Message();
            expr->elements.push_back(std::move(e));
            break;
        }
        const bool literalSub = e.kind == Element::Literal;
        for (const QString& sub : e.subTexts)
            e.subs.push_back(compileExpr(sub, literalSub, ruleName));
        expr->elements.push_back(std::move(e));
    }
    return expr;
}

} // namespace

// ---- nodes and collections -------------------------------------------------------------------------

NodeArena& NodeArena::of(const void* p) {
    return *headerOf(p)->parser->arena_;
}

void TNoTerminalNodes::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
}

int TNoTerminalNodes::blockCount() const {
    return NodeArena::of(this).count(ref_);
}

// The collection finds its arena through its own address, so this works only for a collection that
// lies inside an arena node.
TNoTerminalNode* TNoTerminalNodes::Items(int index) const {
    checkIndex(index);
    const NodeArena& arena = NodeArena::of(this);
    return arena.at(arena.item(ref_, index));
}

void TNoTerminalNodes::Delete(int index) {
    checkIndex(index);
    TatBaseParser* parser = NodeArena::headerOf(this)->parser;
    // The node leaves the list and its whole subtree is freed, or parked when a remembered outcome
    // names it.
    parser->freeSubtree(parser->arena_->take(ref_, index));
}

void TNoTerminalNodes::Clear() {
    // Removing from the end avoids shifting the remaining numbers.
    while (ref_ != 0)
        Delete(Count() - 1);
}

TatBaseParser* TNoTerminalNode::Parser() const {
    return NodeArena::headerOf(this)->parser;
}

// include_ is a 1-based slot number from includeSlot; 0 means the main input.
TInclude* TNoTerminalNode::Include() const {
    return include_ ? Parser()->includeSlots_[include_ - 1u] : nullptr;
}

// Positions are 1-based and inclusive: StartPos 3 and EndPos 5 give mid(2, 3). A rule that matched
// nothing has EndPos = StartPos - 1 and gives an empty string.
QString TNoTerminalNode::Text() const {
    const TInclude* include = Include();
    const QString& buffer = include ? include->Text : Parser()->InputText();
    if (StartPos < 1 || EndPos < StartPos)
        return QString();
    return buffer.mid(StartPos - 1, EndPos - StartPos + 1);
}

// Case-insensitive; with duplicate names the first rule wins, and that is the number references
// get.
int TNoTerminals::IndexOf(const QString& name) const {
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

TSyntaxComment* TSyntaxComments::Add(const QString& openText, const QString& closeText) {
    TSyntaxComment* comment = TOwnedCollection::Add();
    comment->OpenText = openText;
    comment->CloseText = closeText;
    return comment;
}

// ---- parser ----------------------------------------------------------------------------------------

TatBaseParser::TatBaseParser(QObject* owner)
    : QObject(owner), Comments(this), SavedInputs(this), Includes(this),
      arena_(std::make_unique<NodeArena>(this)), rules_(this) {
    // The root is made before anything else, so it is the first node of the first chunk. Braces
    // are the default comment.
    root_ = arena_->at(arena_->make());
    Comments.Add(QStringLiteral("{"), QStringLiteral("}"));
    // Any change to the grammar lines recompiles every rule, so rule numbers follow the line
    // order.
    Grammar.OnChange = [this] { compileGrammar(); };
    Input.OnChange = [this] { inputText_ = Input.Text(); };
}

TatBaseParser::~TatBaseParser() = default;

void TatBaseParser::SetGrammarText(const QString& text) {
    // Any of CRLF, LF or CR ends a line, and a final break adds no empty line: "a\nb\n" gives two
    // lines.
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Grammar.SetStringList(lines);
}

void TatBaseParser::SetInputLines(const QString& text) {
    QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    Input.SetStringList(lines);
}

// Every line break becomes CRLF and the text always ends with one: "a\nb" gives "a\r\nb\r\n", and
// "" stays empty. `extra` counts the lone CRs and LFs, as each grows by one character.
QString TatBaseParser::LinesText(const QString& text) {
    const qsizetype n = text.size();
    if (!text.contains(u'\n') && !text.contains(u'\r')) { // one line, as most statements are
        QString out;
        if (n == 0)
            return out;
        out.reserve(n + 2);
        out.append(text);
        out.append(u"\r\n");
        return out;
    }
    qsizetype extra = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        else if (c == u'\r' || c == u'\n')
            ++extra;
    }
    // Only text that does not already end in a break gets a final CRLF.
    const bool open = n > 0 && text[n - 1] != u'\n' && text[n - 1] != u'\r';
    QString out;
    out.reserve(n + extra + (open ? 2 : 0));
    qsizetype from = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(QStringView(text).mid(from, i - from));
        out.append(u"\r\n");
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    if (open) {
        out.append(QStringView(text).mid(from));
        out.append(u"\r\n");
    }
    return out;
}

// Sets the parsed text directly instead of going through the line list; inputText_ is written
// after the list is cleared.
void TatBaseParser::SetInputLinesText(const QString& text) {
    Input.Clear();
    inputText_ = LinesText(text);
}

// With the list empty, the lines come from the text set by SetInputLinesText, split at the CRLFs
// it added.
QStringList TatBaseParser::InputLines() const {
    if (Input.Count() > 0 || inputText_.isEmpty())
        return Input.ToStringList();
    QStringList lines = inputText_.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Ten sets, numbered 0 to 9 as &0 to &9 in a rule.
const QString& TatBaseParser::CharSets(int index) const {
    if (index < 0 || index > 9)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return charSets_[static_cast<size_t>(index)];
}

void TatBaseParser::SetCharSet(int index, const QString& chars) {
    if (index < 0 || index > 9)
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    const auto i = static_cast<size_t>(index);
    // Only the first 255 characters are kept; the bitset is rebuilt, so characters of the previous
    // set no longer match.
    charSets_[i] = chars.left(255);
    charBits_[i].reset();
    for (QChar c : charSets_[i])
        charBits_[i].set(c.unicode());
}

// Two passes: the first names every rule, so the second can resolve references to rules defined
// later. A rule's name lies between the first < and >, and its body follows the first colon. Rule
// 0, the first line, is where Execute starts.
void TatBaseParser::compileGrammar() {
    rules_.Clear();
    compiled_.clear();
    for (const auto& line : Grammar) {
        const QString& text = line.text;
        TNoTerminal* rule = rules_.Add();
        const int lt = text.indexOf(u'<');
        const int gt = text.indexOf(u'>');
        if (lt >= 0 && gt > lt)
            rule->Name = text.mid(lt + 1, gt - lt - 1);
        const int colon = text.indexOf(u':');
        if (colon >= 0)
            rule->Source = text.mid(colon + 1);
    }
    for (int r = 0; r < rules_.Count(); ++r) {
        TNoTerminal* rule = rules_.Items(r);
        const QString& src = rule->Source;
        QString body;
        bool quoted = false;
        for (int i = 0; i < src.size(); ++i) {
            const QChar c = src[i];
            if (c == u'"') {
                quoted = !quoted;
                body += c;
            } else if (quoted || c != u'<') {
                body += c;
            } else {
                const int close = src.indexOf(u'>', i + 1);
                if (close < 0) {
                    // Keep an unterminated name as written, so that reaching it reports the fault.
                    body += src.mid(i);
                    break;
                }
                // A reference becomes its rule number: with <term> on the third line, "<term>"
                // becomes "<2>", and an unknown name becomes "<-1>".
                body += u'<' + QString::number(rules_.IndexOf(src.mid(i + 1, close - i - 1))) + u'>';
                i = close;
            }
        }
        rule->Body = body;
        compiled_.push_back(compileExpr(body, false, rule->Name));
    }
    // The interpreted mode starts from this text, as it uses no compiled sequences.
    startRule_ = rules_.Count() ? rules_.Items(0)->Body : QString();
}

QString TatBaseParser::ruleName(int rule) const {
    return rule >= 0 && rule < rules_.Count() ? rules_.Items(rule)->Name : QString();
}

// Remembered outcomes are released before the arena is reset, since parked nodes live in it. A
// fresh root is made afterwards.
void TatBaseParser::Clear() {
    if (parsing_)
        throw Exception(QStringLiteral("Cannot clear parser when parsing"));
    endMemo();
    arena_->reset();
    includeSlots_.clear();
    root_ = arena_->at(arena_->make());
    SavedInputs.Clear();
    Includes.Clear();
    CurrentInclude = nullptr;
    Skipping = false;
}

// Outcomes are remembered only when no hook can observe that a result was reused rather than
// recomputed: compiled mode, no comment or discard hooks, rule numbers that fit 16 bits, and rule
// hooks declared pure.
bool TatBaseParser::memoSafe() const {
    if (Interpreted || !Memoise || OnComment || OnDiscardNode || OnCommentRollback ||
        rules_.Count() > MemoTable::MaxRules)
        return false;
    for (int r = 0; r < rules_.Count(); ++r) {
        const TNoTerminal* rule = rules_.Items(r);
        if ((rule->OnAccept || rule->OnCharTest) && !rule->HooksArePure)
            return false;
    }
    return true;
}

// Clears the previous tree, then parses from position 1 with rule 0. The tree is under Root, and
// the furthest error with its rule and status is in the result. After the parse, freed nodes give
// memory back rather than being reused.
void TatBaseParser::Execute(TParseResult& result) {
    result.ErrorPosition = 0;
    result.ErrorRule = 0;
    result.ErrorStatus = psRunning;
    result.TooDeep = false;
    Clear();
    if (rules_.Count() > MemoTable::MaxRules)
        throw EParserError(QStringLiteral("Incorrect grammar. More than %1 rules").arg(MemoTable::MaxRules));
    root_->Kind = 0;
    root_->StartPos = 1;
    root_->include_ = includeSlot(CurrentInclude);
    errPos_ = 0;
    errRule_ = 0;
    errStatus_ = psRunning;
    PendingCommentEnd = 0;
    ruleDepth_ = 0;
    endMemo();
    if (memoSafe()) {
        if (!memoStore_)
            memoStore_ = std::make_unique<MemoTable>();
        memo_ = memoStore_.get();
        // Positions run from 1 to the text length + 1, the end, so a table of size + 2 covers each
        // of them.
        memo_->reset(static_cast<int>(inputText_.size()) + 2);
    }
    parsing_ = true;
    StepOut out;
    out.position = result.Position;
    auto finish = [&] {
        parsing_ = false;
        result.Status = out.status;
        result.ExpectedChar = out.expected;
        result.Position = out.position;
        result.RuleTextIndex = out.ruleTextIndex;
        result.ErrorPosition = errPos_;
        result.ErrorRule = errRule_;
        result.ErrorStatus = errStatus_;
        // The root spans up to the character before the stop position.
        root_->EndPos = result.Position - 1;
        endMemo(); // frees the parked nodes; the tree is owned by Root
        // After this, nodes freed while the tree is taken apart release their chunks.
        arena_->stopReuse();
        std::vector<std::uint32_t>().swap(pending_);
    };
    try {
        // An empty grammar parses with an empty sequence, which ends at once as complete or
        // partial.
        const Expr* start = (!Interpreted && !compiled_.empty()) ? compiled_.front().get() : nullptr;
        if (!Interpreted && compiled_.empty()) {
            static const Expr empty;
            start = &empty;
        }
        step(root_->Children, root_, start, &startRule_, false, 0, 1, out);
    } catch (const atparser_detail::TooDeep& deep) {
        endMemo(); // its entries point into the tree
        root_->Children.Clear();
        out = StepOut();
        out.status = psMismatch;
        out.position = deep.position;
        errPos_ = 0; // the place reported is where the nesting went too deep
        noteError(deep.position, deep.rule, psMismatch);
        result.TooDeep = true;
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// memo_ is cleared before the walk, so freeSubtree frees the parked nodes instead of parking them
// again.
void TatBaseParser::endMemo() {
    if (!memo_)
        return;
    MemoTable* memo = memo_;
    memo_ = nullptr; // parked nodes are freed, not parked again
    for (std::int32_t i = 0; i < memo->count; ++i) {
        MemoEntry& e = memo->at(i);
        if (e.parked) {
            e.parked = false;
            freeSubtree(e.node);
        }
    }
    memo->clear(); // a very long statement does not keep its table alive
}

// `index` is a 0-based offset that counts each line as its length plus two for CRLF. For lines
// "ab" and "c", index 0 is row 1 col 1 and index 4 is row 2 col 1. Any index past all lines gives
// the row after the last, col 1.
void TatBaseParser::PosToRowCol(const QStringList& lines, int index, int& row, int& col) {
    qsizetype total = 0;
    for (const QString& line : lines)
        total += line.size() + 2;
    if (index >= total) {
        row = static_cast<int>(lines.size()) + 1;
        col = 1;
        return;
    }
    row = 0;
    col = 0;
    qsizetype s = 1;
    for (int i = 0; i < lines.size(); ++i) {
        const qsizetype n = lines[i].size();
        if (s - 1 <= index && index <= s - 1 + n) {
            row = i + 1;
            col = static_cast<int>(index - s + 2);
            return;
        }
        s += n + 2;
    }
}

// Only a strictly further position replaces the record, so the first rule to reach a place is the
// one blamed; a complete status is never an error.
void TatBaseParser::noteError(int pos, int rule, std::uint8_t status) {
    if (status != psComplete && pos > errPos_) {
        errPos_ = pos;
        errRule_ = rule;
        errStatus_ = status;
    }
}

// Running past an included buffer resumes the saved one beneath it, restoring its text, include,
// position and error position. Only the end of the outermost buffer counts as the end.
bool TatBaseParser::atEnd(int& pos) {
    while (pos > inputText_.size()) {
        if (SavedInputs.Count() == 0)
            return true;
        TSavedInput* saved = SavedInputs.Items(SavedInputs.Count() - 1);
        CurrentInclude = saved->Include;
        pos = saved->Position;
        errPos_ = saved->ErrorPosition;
        inputText_ = saved->Text;
        saved->Free();
        skipComments(pos);
    }
    return false;
}

// Skips comments starting at `pos`, matching case-insensitively, where PrecedingChars, when set,
// must hold the character before. The loop runs on while Skipping stays set, passing every
// character, and returns only at the buffer's end or once Skipping is cleared.
void TatBaseParser::skipComments(int& pos) {
    for (;;) {
        const int length = static_cast<int>(inputText_.size());
        if (pos > length)
            return;
        const TSyntaxComment* found = nullptr;
        const QChar here = inputText_.at(pos - 1);
        for (int i = 0; i < Comments.Count() && !found; ++i) {
            const TSyntaxComment* c = Comments.Items(i);
            if (c->OpenText.isEmpty())
                continue; // would open everywhere
            // Most places open no comment: the folded first character says so without the full test.
            const char16_t a = here.unicode(), b = c->OpenText.front().unicode();
            // ASCII characters are folded by upperAscii and others by Unicode case folding; a
            // surrogate on either side is left to the full comparison.
            if (a < 128 && b < 128 ? upperAscii(a) != upperAscii(b)
                                   : !QChar::isSurrogate(a) && !QChar::isSurrogate(b) &&
                                         QChar::toCaseFolded(char32_t(a)) != QChar::toCaseFolded(char32_t(b)))
                continue;
            if (QStringView(inputText_)
                    .mid(pos - 1, c->OpenText.size())
                    .compare(c->OpenText, Qt::CaseInsensitive) != 0)
                continue;
            if (pos > 1 && !c->PrecedingChars.isEmpty() &&
                !c->PrecedingChars.contains(inputText_.at(pos - 2)))
                continue;
            found = c;
        }
        if (found) {
            const int first = pos;
            int next;
            if (found->CloseText.isEmpty()) {
                next = pos + static_cast<int>(found->OpenText.size());
            } else {
                const qsizetype close = inputText_.indexOf(found->CloseText, pos - 1 + found->OpenText.size(),
                                                           Qt::CaseInsensitive);
                // An unclosed comment runs to the end: `next` becomes length + 1.
                next = close < 0 ? length + 1 : static_cast<int>(close + found->CloseText.size()) + 1;
            }
            if (OnComment) {
                CommentResumePos = next;
                CommentErrorPos = errPos_;
                // Recorded so that rollback can tell OnCommentRollback when backtracking goes back
                // over a comment the hook was told about. The hook may move the resume position
                // and the error position.
                PendingCommentEnd = next - 1;
                OnComment(this, first, next - 1);
                pos = CommentResumePos;
                errPos_ = CommentErrorPos;
                continue;
            }
            pos = next;
        } else if (Skipping) {
            ++pos;
        }
        if (!Skipping)
            return;
    }
}

// Called when an element fails and input goes back to `start`; the hook hears of it only if a
// reported comment ended after that place.
void TatBaseParser::rollback(int start) {
    if (PendingCommentEnd > start && OnCommentRollback)
        OnCommentRollback(CurrentInclude, start);
    PendingCommentEnd = 0;
}

// Removes from the end, so earlier indexes stay valid.
void TatBaseParser::discardFrom(TNoTerminalNodes& nodes, int mark) {
    while (nodes.Count() > mark)
        discardNode(nodes, nodes.Count() - 1);
}

// The hook sees the node while it is still intact, before it is freed.
void TatBaseParser::discardNode(TNoTerminalNodes& nodes, int index) {
    if (OnDiscardNode)
        OnDiscardNode(nodes.Items(index));
    freeSubtree(arena_->take(nodes.ref_, index));
}

// Frees a detached subtree without recursion. While a parse runs, nodes that remembered outcomes name
// are parked with their subtrees instead; the rest are reused by the rules tried next, as a parse
// discards most of the nodes it builds.
void TatBaseParser::freeSubtree(std::uint32_t id) {
    pending_.push_back(id);
    while (!pending_.empty()) {
        const std::uint32_t next = pending_.back();
        pending_.pop_back();
        TNoTerminalNode* node = arena_->at(next);
        // The remembered_ flag spares a table lookup for the many nodes no entry names; only the
        // node an entry names exactly is parked.
        if (memo_ && node->remembered_) {
            MemoEntry* entry = memo_->find(node->Kind, node->StartPos);
            if (entry && entry->node == next) {
                entry->parked = true;
                continue;
            }
        }
        std::uint32_t& children = node->Children.ref_;
        while (children != 0)
            pending_.push_back(arena_->take(children, arena_->count(children) - 1));
        arena_->release(next);
    }
}

TNoTerminalNode* TatBaseParser::newNode(TNoTerminalNodes& nodes) {
    const std::uint32_t id = arena_->make();
    arena_->append(nodes.ref_, id);
    return arena_->at(id);
}

// A deep copy, used when a remembered node is already in the tree. The copy is not marked
// remembered_, so it is freed normally.
std::uint32_t TatBaseParser::copyNode(const TNoTerminalNode* src) {
    const std::uint32_t id = arena_->make();
    TNoTerminalNode* node = arena_->at(id);
    node->Kind = src->Kind;
    node->StartPos = src->StartPos;
    node->EndPos = src->EndPos;
    node->include_ = src->include_;
    const std::uint32_t children = src->Children.ref_;
    for (int i = 0, n = arena_->count(children); i < n; ++i) {
        const std::uint32_t child = copyNode(arena_->at(arena_->item(children, i)));
        arena_->append(node->Children.ref_, child);
    }
    return id;
}

// Slots are 1-based so that 0 can mean the main input; the search runs from the newest slot, as
// the current include is usually the latest. At most 0x7FFF slots are allowed.
std::uint16_t TatBaseParser::includeSlot(TInclude* include) {
    if (!include)
        return 0;
    for (size_t i = includeSlots_.size(); i-- > 0;)
        if (includeSlots_[i] == include)
            return static_cast<std::uint16_t>(i + 1);
    if (includeSlots_.size() >= 0x7FFF)
        throw Exception(QStringLiteral("Too many included input buffers"));
    includeSlots_.push_back(include);
    return static_cast<std::uint16_t>(includeSlots_.size());
}

// The interpreted mode reads the sub-expression's text again on every call; the compiled mode runs
// its precompiled sequence.
void TatBaseParser::runSub(TNoTerminalNodes& nodes, TNoTerminalNode* owner, const Element& e, int which,
                           bool literal, int rule, int pos, StepOut& out) {
    if (Interpreted)
        step(nodes, owner, nullptr, &e.subTexts[which], literal, rule, pos, out);
    else
        step(nodes, owner, e.subs[static_cast<size_t>(which)].get(), nullptr, literal, rule, pos, out);
}

// Parses rule `number` at `pos` into a new node appended to `nodes`.
void TatBaseParser::evalRule(TNoTerminalNodes& nodes, int number, int pos, StepOut& sub, bool& matched) {
    TNoTerminal* rule = rules_.Items(number); // an undefined rule (-1) fails here
    if (ruleDepth_ >= MaxRuleDepth)
        throw atparser_detail::TooDeep{pos, number};
    struct DepthGuard {
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
    } guard(ruleDepth_);
    TNoTerminalNode* node = newNode(nodes);
    node->Kind = static_cast<std::int16_t>(number);
    node->include_ = includeSlot(CurrentInclude);
    node->StartPos = pos;
    step(node->Children, node, Interpreted ? nullptr : compiled_[static_cast<size_t>(number)].get(),
         &rule->Body, false, number, pos, sub);
    // A rule must end in the buffer it started in, or its StartPos and EndPos would refer to
    // different texts.
    if (CurrentInclude != node->Include())
        throw Exception(QStringLiteral(
            "Invalid included input buffer. Each nodes must begin and end on the same input buffer"));
    node->EndPos = sub.position - 1;
    matched = sub.status == psComplete || sub.status == psPartial;
    // OnAccept may veto a match; the outcome then counts as a mismatch at the position reached.
    if (matched && rule->OnAccept && !rule->OnAccept(node)) {
        matched = false;
        sub.status = psMismatch;
    }
}

// Without a memo the rule is simply evaluated. With one, a remembered outcome is replayed, and
// otherwise the rule is evaluated and its outcome kept unless it was cheap.
void TatBaseParser::matchRule(TNoTerminalNodes& nodes, int number, int& pos, StepOut& sub, bool& matched) {
    if (!memo_) {
        evalRule(nodes, number, pos, sub, matched);
        if (!matched)
            discardNode(nodes, nodes.Count() - 1);
        return;
    }
    // A position past the table's range belongs to a longer included buffer and is never
    // remembered.
    if (!memo_->covers(pos)) { // a place in another input buffer
        evalRule(nodes, number, pos, sub, matched);
        if (!matched)
            discardNode(nodes, nodes.Count() - 1);
        return;
    }
    // Replaying merges the remembered inner error, so the error record is the same as if the rule
    // had run again.
    if (MemoEntry* entry = memo_->find(number, pos)) {
        noteError(entry->errPos, entry->errRule, entry->errStatus);
        sub.status = entry->status;
        sub.position = entry->position;
        sub.expected = entry->expected;
        matched = entry->matched;
        if (matched) {
            // A parked node is out of the tree and can be reattached as it is; one still in the
            // tree must be copied.
            if (entry->parked) {
                entry->parked = false;
                arena_->append(nodes.ref_, entry->node);
            } else {
                arena_->append(nodes.ref_, copyNode(arena_->at(entry->node)));
            }
        }
        return;
    }
    // Measure the furthest error reached inside the rule on its own, then merge it, as the
    // record only ever keeps the first step that reached the furthest position.
    const int savedPos = errPos_, savedRule = errRule_;
    const std::uint8_t savedStatus = errStatus_;
    errPos_ = 0;
    evalRule(nodes, number, pos, sub, matched);
    const int innerPos = errPos_, innerRule = errRule_;
    const std::uint8_t innerStatus = errStatus_;
    if (innerPos <= savedPos) {
        errPos_ = savedPos;
        errRule_ = savedRule;
        errStatus_ = savedStatus;
    }
    // A rule that failed before reading past its first characters costs less to try again than to
    // remember: most rules tried at a place fail that way, and remembering them all made the table
    // many times the size of the statement.
    if (!matched && innerPos <= pos + CheapFailure) {
        discardNode(nodes, nodes.Count() - 1);
        return;
    }
    // Likewise a short match (a name, a number, an operator): doing it again costs a few characters,
    // and most matches are short. The work redone is bounded, as nothing longer is forgotten.
    if (matched && std::max(innerPos, sub.position) <= pos + CheapMatch)
        return;
    MemoEntry& entry = memo_->make(number, pos);
    entry.matched = matched;
    entry.status = sub.status;
    entry.position = sub.position;
    entry.expected = sub.expected;
    entry.errPos = innerPos;
    entry.errRule = static_cast<std::int16_t>(innerRule);
    entry.errStatus = innerStatus;
    if (matched) {
        // The node just appended by evalRule is the last item of `nodes`.
        entry.node = arena_->item(nodes.ref_, nodes.Count() - 1);
        arena_->at(entry.node)->remembered_ = 1;
    } else {
        discardNode(nodes, nodes.Count() - 1);
    }
}

// Runs one rule body or sub-expression from `pos`, which is 1-based, appending nodes to `nodes`,
// and stops at its end or at the first failure. prevMatched tracks whether the last element
// matched fixed text; only then is a failing element's expected character reported.
void TatBaseParser::step(TNoTerminalNodes& nodes, TNoTerminalNode* owner, const Expr* expr,
                         const QString* text, bool literal, int rule, int pos, StepOut& out) {
    skipComments(pos);
    bool prevMatched = true;
    std::uint8_t status = psRunning;
    char16_t expected = 0;
    int stepRule = rule;
    int textIndex = 0; // interpretation: 0-based index into the text
    size_t elementIndex = 0;
    int ruleTextIndex = 1;
    // A fresh Element for each element read, as readElement sets only the fields of its kind.
    std::unique_ptr<Element> scratch; // the interpretation only: the compiled form costs no element a step
    const int textLength = expr ? expr->textLength : static_cast<int>(text->size());

    while (status == psRunning) {
        const bool exhausted = expr ? elementIndex >= expr->elements.size() : textIndex >= text->size();
        if (exhausted) {
            ruleTextIndex = textLength + 1;
            // Complete only when all input, included buffers too, is used up; otherwise partial,
            // which callers also treat as a match.
            status = atEnd(pos) ? psComplete : psPartial;
            break;
        }
        const Element* e;
        if (expr) {
            e = &expr->elements[elementIndex++];
            if (e->kind == Element::GrammarError)
                throw EParserError(e->error);
        } else {
            scratch = std::make_unique<Element>();
            readElement(*text, textIndex, literal, ruleName(rule), *scratch);
            e = scratch.get();
        }
        ruleTextIndex = e->textIndex;
        const int start = pos;

        switch (e->kind) {
        case Element::Space:
            // Passes characters with codes up to 32, skipping comments after each. It never fails,
            // and it clears prevMatched so a following failure reports no expected character.
            prevMatched = false;
            while (!atEnd(pos)) {
                if (inputText_.at(pos - 1).unicode() > 32)
                    break;
                ++pos;
                skipComments(pos);
            }
            break;

        case Element::Char:
        case Element::Letter:
        case Element::Digit:
        case Element::AnyChar:
        case Element::CharClass:
        case Element::CustomTest: {
            if (atEnd(pos)) {
                status = psEndOfInput;
                // At the end of input a plain character names itself as expected, but only after a
                // matched element.
                if (e->kind == Element::Char && prevMatched)
                    expected = e->ch;
                break;
            }
            const char16_t c = inputText_.at(pos - 1).unicode();
            bool ok;
            switch (e->kind) {
            case Element::Char:
                // Case-insensitive for ASCII letters only.
                ok = upperAscii(c) == upperAscii(e->ch);
                break;
            case Element::Letter: {
                const char16_t u = upperAscii(c);
                // ASCII letters of either case and the underscore.
                ok = u == u'_' || (u >= u'A' && u <= u'Z');
                break;
            }
            case Element::Digit:
                ok = c >= u'0' && c <= u'9';
                break;
            case Element::AnyChar:
                ok = true;
                break;
            case Element::CharClass:
                ok = charBits_[static_cast<size_t>(e->number)].test(c);
                break;
            default: {
                const TNoTerminal* r = rules_.Items(rule);
                ok = r->OnCharTest && r->OnCharTest(owner, pos);
                break;
            }
            }
            if (!ok) {
                status = psMismatch;
                break;
            }
            ++pos;
            // Comments are not skipped after a set or custom test, so those can read characters
            // that would otherwise open a comment.
            if (e->kind != Element::CharClass && e->kind != Element::CustomTest)
                skipComments(pos);
            // A match with % clears prevMatched, so an error after it reports no expected
            // character.
            prevMatched = e->kind != Element::AnyChar;
            break;
        }

        // Succeeds on a blank, consuming it, or before '(' without consuming; any other character
        // is a mismatch.
        case Element::WordEnd: {
            if (atEnd(pos)) {
                status = psEndOfInput;
                break;
            }
            const char16_t c = inputText_.at(pos - 1).unicode();
            if (c <= 32) {
                ++pos;
                skipComments(pos);
                prevMatched = true;
            } else if (c != u'(') {
                status = psMismatch;
            }
            break;
        }

        // A doubled QuoteChar inside stands for one and does not close the text. Text left
        // unclosed ends at length + 1 with end of input.
        case Element::Quoted: {
            if (atEnd(pos)) {
                status = psEndOfInput;
                break;
            }
            if (inputText_.at(pos - 1) != QuoteChar) {
                status = psMismatch;
                break;
            }
            const int length = static_cast<int>(inputText_.size());
            int p = pos + 1;
            bool closed = false;
            while (p <= length) {
                if (inputText_.at(p - 1) == QuoteChar) {
                    if (p + 1 <= length && inputText_.at(p) == QuoteChar) {
                        p += 2;
                        continue;
                    }
                    closed = true;
                    ++p;
                    break;
                }
                ++p;
            }
            pos = p;
            if (!closed)
                status = psEndOfInput; // expects nothing in particular
            break;
        }

        case Element::Literal: {
            StepOut sub;
            runSub(nodes, owner, *e, 0, true, rule, pos, sub);
            // Partial counts as a match, as the literal may end in another buffer.
            if (sub.status == psComplete || sub.status == psPartial) {
                pos = sub.position;
                PendingCommentEnd = 0;
                prevMatched = true;
            } else {
                rollback(start);
                status = sub.status;
                pos = sub.position;
                if (prevMatched)
                    expected = sub.expected;
            }
            break;
        }

        case Element::Optional: {
            const int mark = nodes.Count();
            StepOut sub;
            runSub(nodes, owner, *e, 0, false, rule, pos, sub);
            if (sub.status == psComplete || sub.status == psPartial) {
                pos = sub.position;
                PendingCommentEnd = 0;
                prevMatched = true;
            } else {
                discardFrom(nodes, mark);
                rollback(start);
                prevMatched = false;
            }
            break;
        }

        // One or more: a failed first iteration fails the element, and later iterations repeat
        // until one fails or consumes nothing.
        case Element::Repeat: {
            int mark = nodes.Count();
            StepOut sub;
            runSub(nodes, owner, *e, 0, false, rule, pos, sub);
            if (sub.status != psComplete && sub.status != psPartial) {
                discardFrom(nodes, mark);
                rollback(start);
                status = sub.status;
                pos = sub.position;
                if (prevMatched)
                    expected = sub.expected;
                break;
            }
            pos = sub.position;
            PendingCommentEnd = 0;
            for (;;) {
                mark = nodes.Count();
                const int from = pos;
                runSub(nodes, owner, *e, 0, false, rule, pos, sub);
                if (sub.status != psComplete && sub.status != psPartial) {
                    discardFrom(nodes, mark);
                    rollback(from);
                    break;
                }
                pos = sub.position;
                PendingCommentEnd = 0;
                if (pos == from)
                    break; // an iteration that consumes nothing would repeat forever
            }
            // The last iteration failed, so no character is reported as expected after a repeat.
            prevMatched = false;
            break;
        }

        // Ordered choice: each alternative starts at `start` and the first to match wins. If all
        // fail, the status is end of input only if all ran out of input. The position is their
        // shared failure position, or `start` when they differ. A character is expected only if
        // every alternative expected the same one.
        case Element::Alternatives: {
            const int mark = nodes.Count();
            const int count = static_cast<int>(Interpreted ? e->subTexts.size() : e->subs.size());
            bool taken = false, allEnd = true, samePos = true;
            int failPos = 0;
            char16_t agreed = 0;
            StepOut sub;
            for (int i = 0; i < count; ++i) {
                runSub(nodes, owner, *e, i, false, rule, start, sub);
                if (sub.status == psComplete || sub.status == psPartial) {
                    pos = sub.position;
                    PendingCommentEnd = 0;
                    prevMatched = true;
                    taken = true;
                    break;
                }
                discardFrom(nodes, mark);
                rollback(start);
                if (sub.status != psEndOfInput)
                    allEnd = false;
                if (i == 0) {
                    failPos = sub.position;
                    agreed = sub.expected;
                } else {
                    if (sub.position != failPos)
                        samePos = false;
                    if (sub.expected != agreed)
                        agreed = 0;
                }
            }
            if (!taken) {
                status = allEnd ? psEndOfInput : psMismatch;
                pos = samePos ? failPos : start;
                if (prevMatched)
                    expected = agreed;
            }
            break;
        }

        // On failure the referenced rule, not this one, is blamed in the error record.
        case Element::RuleRef: {
            StepOut sub;
            bool matched = false;
            matchRule(nodes, e->number, pos, sub, matched);
            if (matched) {
                pos = sub.position;
                prevMatched = true;
            } else {
                rollback(start);
                status = sub.status;
                pos = sub.position;
                stepRule = e->number;
                if (prevMatched)
                    expected = sub.expected;
            }
            break;
        }

        case Element::GrammarError:
            break;
        }
    }

    out.status = status;
    out.expected = expected;
    out.position = pos;
    out.ruleTextIndex = ruleTextIndex;
    // Records where this sequence stopped, so the furthest error across the parse is kept.
    noteError(pos, stepRule, status);
}
