#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "link/CReceiveRing.h"
#include "link/LineSettings.h"

// Receiver of the reader thread's "bytes have arrived" notification: the
// Terminal page. PostSerialData is called on the reader thread and must only
// queue the work for the page's own thread.
class ISerialDataWindow {
public:
    virtual ~ISerialDataWindow() = default;
    virtual void PostSerialData() = 0;
};

// The serial line to the local module: a tty opened for exclusive use, a
// reader thread that moves every received byte into the receive ring (while
// the ring is full it leaves them with the driver), and writes from any
// thread. Only one exchange may use the link at a time. The reader reads
// and appends each chunk under m_lock, so that a Clear of the ring leaves
// nothing in it that was received before the Clear.
class CSerialLink {
public:
    CSerialLink();
    ~CSerialLink();
    CSerialLink(const CSerialLink&) = delete;
    CSerialLink& operator=(const CSerialLink&) = delete;

    // Opens the tty at path with the given line settings and starts the
    // reader thread. Fails, holding nothing, for an empty or missing path,
    // a path another program holds, a baud rate of 0 or settings the
    // driver refuses; refused, changing nothing, while the link is open.
    bool Open(const std::string& path, uint32_t baudRate, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              int flowControl);
    // Stops the reader thread, lets written bytes leave (for at most 2 s),
    // discards what the driver still holds and closes the tty. Does nothing
    // when closed.
    void Close();
    // Writes count bytes, waiting at most (230400 / baud) ms per byte.
    // Returns the bytes written; 0 on failure and while closed.
    int Write(const void* data, int count);
    // Reader thread only: what is waiting, up to size bytes; 0 when nothing,
    // -1 when the device failed.
    int Read(void* buffer, int size);

    // The receiver of the notification sent after every receive event while
    // m_bNotifyTerminal is set; nullptr for none. The reader calls it only
    // under a guard that this takes, so once it returns the previous
    // receiver is neither being called nor called again. Any thread.
    void SetDataWindow(ISerialDataWindow* window);
    // Unregisters window if it is the receiver, with the same guarantee.
    void ClearDataWindow(ISerialDataWindow* window);
    // Sees every chunk of a Write as the driver takes it, on the writing
    // thread with m_lock held: the sender's own account of what went out
    // when, for traces and tests. Set or clear it while no Write runs.
    void SetWriteTap(std::function<void(const char* bytes, int count)> tap);

    bool IsOpen() const { return m_fd.load() >= 0; }
    std::string PortPath() const;
    // Line settings of the last successful Open.
    nm::link::LineSettings Settings() const;

    // The reader thread's name, as the system shows it.
    static constexpr const char* kReaderThreadName = "nm-serial-rx";

    std::recursive_mutex m_lock;
    CReceiveRing m_rxRing;
    std::atomic<int> m_bNotifyTerminal{0};

private:
    void ReaderThreadProc();
    bool ApplySettings(int fd, const nm::link::LineSettings& settings);

    std::atomic<int> m_fd{-1};
    int m_wakeFd = -1;  // ends the reader's wait: Close, or room made in the ring; set under m_lock
    std::string m_strPortPath;
    nm::link::LineSettings m_settings;
    std::atomic<int> m_bRunning{0};
    std::thread m_readerThread;
    std::mutex m_windowLock;
    ISerialDataWindow* m_dataWindow = nullptr;  // guarded by m_windowLock
    std::function<void(const char* bytes, int count)> m_writeTap;
    static constexpr int kChunkSize = 4096;
};
