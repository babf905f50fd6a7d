#pragma once

// Pages that keep and read back a site's storage, for the tests of website data.
namespace storagepages {

// Stores a local-storage value and an IndexedDB record (the cookie comes with the
// response), then asks for /stored.
inline constexpr const char* storing = R"(<html><head><title>Storing</title></head><body><script>
localStorage.setItem('kept', 'yes');
const open = indexedDB.open('kept', 1);
open.onupgradeneeded = () => open.result.createObjectStore('records');
open.onsuccess = () => {
  const write = open.result.transaction('records', 'readwrite');
  write.objectStore('records').put('yes', 'record');
  write.oncomplete = () => fetch('/stored');
};
</script></body></html>)";

// Reports what the storage holds as /report?ls=…&idb=… ("null" and "undefined" for nothing),
// followed by the page's own query, which tells one visit's report from another's.
inline constexpr const char* checking = R"(<html><head><title>Checking</title></head><body><script>
const ls = localStorage.getItem('kept');
const open = indexedDB.open('kept', 1);
open.onupgradeneeded = () => open.result.createObjectStore('records');
open.onsuccess = () => {
  const read = open.result.transaction('records').objectStore('records').get('record');
  read.onsuccess = () => fetch('/report?ls=' + ls + '&idb=' + read.result + location.search.replace('?', '&'));
};
</script></body></html>)";

} // namespace storagepages
