// X509DiskStore<T>: a DiskStore whose byte objects are the text forms of in-memory objects
// of T (Certificate, RevocationList and RSAkey as PEM, KeyRecord as its record text); each
// item owns exactly one byte object. Add refuses an object already held (the same or an
// equal one); Add and Del raise the number by one; Clear empties everything, name and
// number too. Nothing touches the file but Save, Zeroize and the save flags. Destroying a
// store never touches its file.
#pragma once

#include <vector>

#include "pki/Certificate.h"
#include "pki/DiskStore.h"
#include "pki/KeyRecord.h"
#include "pki/RSAkey.h"
#include "pki/RevocationList.h"
#include "runtime/Print.h"

namespace Corvane {

// How each stored type becomes text, comes back from it and is wiped.
inline bool StoreText(Certificate& item, string& out)
{
    return item.ToPem(out);
}
inline bool StoreText(RevocationList& item, string& out)
{
    return item.ToPem(out);
}
inline bool StoreText(RSAkey& item, string& out)
{
    return item.PrivateToPemPlain(out);
}
inline bool StoreText(KeyRecord& item, string& out)
{
    return item.Format(out);
}
inline bool StoreParse(Certificate& item, const char* text)
{
    return item.LoadPem(text);
}
inline bool StoreParse(RevocationList& item, const char* text)
{
    return item.LoadPem(text);
}
inline bool StoreParse(RSAkey& item, const char* text)
{
    return item.LoadPrivatePem(text);
}
inline bool StoreParse(KeyRecord& item, const char* text)
{
    return item.Parse(text);
}
inline void StoreWipe(Certificate& item)
{
    item.Zeroize();
}
inline void StoreWipe(RevocationList& item)
{
    item.Zeroize();
}
inline void StoreWipe(RSAkey& item)
{
    item.Zeroize();
}
inline void StoreWipe(KeyRecord& item)
{
    item.Zeroize();
}

template <class T>
class X509DiskStore : public DiskStore {
public:
    X509DiskStore(const char* directory, const char* file_name, bool load)
        : DiskStore(directory, file_name)
    {
        if (load)
            Reload();
    }
    ~X509DiskStore() override { Clear(false); }

    int Add(const T* object, bool save)
    {
        if (!object)
            return 0;
        for (T* item : m_items) {
            if (item == object || *item == *object)
                return Failed("ERROR, X509DiskStore::Add()\n");
        }
        T* copy = new T(*object);
        string text;
        if (!StoreText(*copy, text)) {
            delete copy;
            return Failed("ERROR, X509DiskStore::Add()\n");
        }
        DiskObject* stored = add(text.Length(), text.Text());
        if (!stored) {
            delete copy;
            return Failed("ERROR, X509DiskStore::Add()\n");
        }
        m_items.push_back(copy);
        stored->m_owner = copy;
        ++m_number;
        if (save)
            Save();
        return 0;
    }

    int Del(const T* object, bool save)
    {
        if (!object)
            return 0;
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (*it == object || **it == *object) {
                T* item = *it;
                m_items.erase(it);
                Remove(item);
                ++m_number;
                delete item;
                if (save)
                    Save();
                return 0;
            }
        }
        return Failed("ERROR, X509DiskStore::Del()\n");
    }

    void Clear(bool save)
    {
        for (T* item : m_items) {
            Remove(item);
            delete item;
        }
        m_items.clear();
        DiskStore::Clear();
        if (save)
            Save();
    }

    int LoadFromDisk()
    {
        for (DiskObject* object : Objects()) {
            T* item = new T();
            if (!StoreParse(*item, object->Text())) {
                delete item;
                PrintLevel(4, "ERROR: X509DiskStore::LoadFromDisk()\n");
                Clear(false);
                DiskStore::Clear();
                return -1;
            }
            m_items.push_back(item);
            object->m_owner = item;
        }
        return 0;
    }

    int Reload()
    {
        Clear(false);
        LoadFile();
        return LoadFromDisk();
    }

    int Save() { return dump_to_disk(); }

    void Zeroize()
    {
        for (T* item : m_items)
            StoreWipe(*item);
        // The stored texts hold the same secrets: they are overwritten too before the save.
        for (DiskObject* object : Objects())
            object->Wipe();
        Save();
        OverwriteFile();
        RemoveFile();
    }

    T* GetFirst() const { return m_items.empty() ? nullptr : m_items.front(); }
    bool IsEmpty() const { return m_items.empty(); }
    const std::vector<T*>& Items() const { return m_items; }

private:
    int Failed(const char* text)
    {
        PrintLevel(4, "%s", text);
        return -1;
    }

    std::vector<T*> m_items;
};

}  // namespace Corvane
