/*
 * Writes the chunks that hold compiled code and the tables that refer to it. AddCode places the
 * instruction words and returns labels to them; AddFunc and AddVari take such labels as
 * occurrences and link them into chains that run through the words themselves. AddCode must
 * therefore come before the other two when its labels are used. The writer's version picks the
 * layout, with 15 as the dividing line.
 */
#include "datafile/code.h"

#include <stdexcept>

namespace DataFile {

namespace {

// Writes the entry fields {count, first occurrence} and links the chain.
void OccurrenceChain(Writer& w, Chunk& c, const std::vector<Label>& occurrences, int32_t firstAddend,
                     uint32_t keep) {
    c.U32(static_cast<uint32_t>(occurrences.size()));
    // Without occurrences the first offset is 0 and no chain is made; front() below needs at least
    // one element.
    if (occurrences.empty()) {
        c.U32(0);
        return;
    }
    c.Ref(occurrences.front(), firstAddend);
    // The last occurrence gets an empty label as its successor, which ends the chain.
    for (size_t i = 0; i < occurrences.size(); ++i)
        w.Chain(occurrences[i], i + 1 < occurrences.size() ? occurrences[i + 1] : Label{}, keep);
}

Label CodeList(Writer& w, std::string_view tag, const std::vector<int32_t>& codeIndices) {
    Chunk& c = w.Add(tag);
    Label body = c.U32(static_cast<uint32_t>(codeIndices.size()));
    for (int32_t index : codeIndices) c.I32(index);
    return body;
}

} // namespace

Chunk& AddStrg(Writer& w, const std::vector<std::string>& constants) {
    Chunk& c = w.Add("STRG");
    w.SetPoolChunk(c, constants);
    return c;
}

// The first 4 bytes of the pool are the count, so string 0 has its slot at 4 and string 3 at 16.
// The index is not checked against the pool.
Label StrgSlot(const Writer& w, uint32_t index) {
    return {w.PoolChunk(), 4 + 4 * index};
}

CodeLabels AddCode(Writer& w, const std::vector<CodeEntryDesc>& entries) {
    Chunk& c = w.Add("CODE");
    const size_t n = entries.size();
    // Sharing goes one level deep, because the passes below take the words straight from the
    // parent. If entry 1 has parent 0, entry 2 may also name 0 but not 1. A negative parent means
    // none.
    for (size_t i = 0; i < n; ++i) {
        int32_t parent = entries[i].parent;
        if (parent >= static_cast<int32_t>(n) || parent == static_cast<int32_t>(i) ||
            (parent >= 0 && entries[static_cast<size_t>(parent)].parent >= 0))
            throw std::invalid_argument("a code entry's parent must be another entry without a parent");
    }

    CodeLabels labels;
    labels.entries.resize(n);
    labels.instructions.resize(n);
    c.U32(static_cast<uint32_t>(n));
    const uint32_t table = c.Zeros(4 * n).offset;

    // In the old form each entry's words follow its name and length directly, and parent, locals,
    // arguments and start are ignored.
    if (w.Version() < 15) {
        for (size_t i = 0; i < n; ++i) {
            const CodeEntryDesc& e = entries[i];
            labels.entries[i] = c.Text(e.name);
            c.U32(static_cast<uint32_t>(4 * e.words.size()));
            labels.instructions[i] = c.Here();
            for (uint32_t word : e.words) c.U32(word);
        }
    } else {
        std::vector<uint32_t> relField(n);
        for (size_t i = 0; i < n; ++i) {
            const CodeEntryDesc& e = entries[i];
            // A child reports the byte length of its parent's instructions; its own words are not
            // written.
            const CodeEntryDesc& own = e.parent >= 0 ? entries[static_cast<size_t>(e.parent)] : e;
            labels.entries[i] = c.Text(e.name);
            c.U32(static_cast<uint32_t>(4 * own.words.size()));
            c.U16(e.locals);
            c.U16(e.arguments);
            // The instructions have no place yet, so the field is remembered and filled in by the
            // last pass.
            relField[i] = c.U32(0).offset;
            c.U32(e.start);
        }
        for (size_t i = 0; i < n; ++i) {
            if (entries[i].parent >= 0) continue;
            labels.instructions[i] = c.Here();
            for (uint32_t word : entries[i].words) c.U32(word);
        }
        // This pass runs after all instructions are placed, so a child may stand before its parent
        // in the list. With two parentless entries, the first of 3 words, the records lie at 12
        // and 36 and the instructions at 60 and 72. The fields become 60 - 24 = 36 and 72 - 48 =
        // 24.
        for (size_t i = 0; i < n; ++i) {
            if (entries[i].parent >= 0) labels.instructions[i] = labels.instructions[static_cast<size_t>(entries[i].parent)];
            // Both ends lie in this chunk, so the distance is known already.
            c.SetU32(relField[i], labels.instructions[i].offset - (labels.entries[i].offset + 12));
        }
    }
    for (size_t i = 0; i < n; ++i) c.SetRef(table + 4 * static_cast<uint32_t>(i), labels.entries[i]);
    return labels;
}

Label AddFunc(Writer& w, const std::vector<FuncDesc>& functions) {
    Chunk& c = w.Add("FUNC");
    const bool newForm = w.Version() >= 15;
    if (!newForm) c.Exact(); // the old form's entries fill the body
    Label body = c.Here();
    if (newForm) c.U32(static_cast<uint32_t>(functions.size()));
    for (const FuncDesc& f : functions) {
        c.Text(f.name);
        // Nothing of the old word is kept here: the distance replaces it whole.
        OccurrenceChain(w, c, f.occurrences, newForm ? 0 : -4, 0);
    }
    return body;
}

Label AddVari(Writer& w, const std::vector<VariDesc>& variables, const VariHead& head) {
    Chunk& c = w.Add("VARI");
    const bool newForm = w.Version() >= 15;
    // As in AddFunc, the old form has no count, so the entries alone must make up the body.
    if (!newForm) c.Exact();
    Label body = c.Here();
    if (newForm) {
        c.U32(head.globals);
        c.U32(head.instances);
        c.U32(head.maxLocals);
    }
    for (const VariDesc& v : variables) {
        c.Text(v.name);
        if (newForm) {
            c.I32(v.scopeKind);
            c.I32(v.id);
        }
        // The offset is 4 bytes back in both forms, unlike in AddFunc. In the new form a word
        // 0xA0000000 at 100 whose next occurrence is at 140 becomes 0xA0000028, and the entry's
        // offset points at 96.
        OccurrenceChain(w, c, v.occurrences, -4, newForm ? 0xF0000000u : 0xE0000000u);
    }
    return body;
}

ScptLabels AddScpt(Writer& w, const std::vector<std::optional<ScriptDesc>>& scripts) {
    Chunk& c = w.Add("SCPT");
    ScptLabels labels;
    labels.body = c.U32(static_cast<uint32_t>(scripts.size()));
    const uint32_t table = c.Zeros(4 * scripts.size()).offset;
    labels.records.resize(scripts.size());
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i]) continue;
        labels.records[i] = c.Text(scripts[i]->name);
        // Code index 5 is written as 0x80000005 for a constructor, so the index itself must stay
        // below 0x80000000.
        c.U32(scripts[i]->codeIndex | (scripts[i]->constructor ? 0x80000000u : 0u));
        c.SetRef(table + 4 * static_cast<uint32_t>(i), labels.records[i]);
    }
    return labels;
}

Label AddGlob(Writer& w, const std::vector<int32_t>& codeIndices) { return CodeList(w, "GLOB", codeIndices); }
Label AddHven(Writer& w, const std::vector<int32_t>& codeIndices) { return CodeList(w, "HVEN", codeIndices); }

void AddCompiledCode(Writer& w, int32_t count, const char* (*nameAt)(int32_t), bool (*constructorAt)(int32_t))
{
    // Scripts are packed without gaps, so a script's position differs from its code index as soon
    // as another kind of name comes before it. If only functions 1 and 3 are scripts, they become
    // records 0 and 1 with code indices 1 and 3.
    std::vector<std::optional<ScriptDesc>> scripts;
    std::vector<int32_t> glob;
    for (int32_t i = 0; i < count; ++i) {
        // nameAt must give a real string for each index below count, since a std::string cannot be
        // made from null.
        const std::string name = nameAt(i);
        // rfind with position 0 tests only the start of the name. Names with neither prefix go
        // into neither table, and constructorAt is asked about scripts alone.
        if (name.rfind("hvl_Script_", 0) == 0)
            scripts.emplace_back(ScriptDesc{name, static_cast<uint32_t>(i), constructorAt(i)});
        else if (name.rfind("hvl_GlobalScript_", 0) == 0)
            glob.push_back(i);
    }
    AddScpt(w, scripts);
    AddGlob(w, glob);
}

} // namespace DataFile
