#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Reads a regular file through a descriptor of its own. Whatever later happens to the file's path
    (another file renamed over it, the file removed), the stream goes on reading the file it
    opened, and can say which file that is and in what state: its identity is taken from the
    descriptor, not from the path. */
class OpenFileStream : public juce::InputStream
{
public:
    /** The stream, or nullptr when the path names no regular file that can be read. Never waits
        on a FIFO or a device. */
    static std::unique_ptr<OpenFileStream> open (const juce::File& file);

    ~OpenFileStream() override;

    /** Another stream on the very file this one reads, with a position of its own. */
    std::unique_ptr<OpenFileStream> another() const;

    /** The path the file was opened by. */
    const juce::File& getFile() const noexcept { return file; }

    /** Which file this is and how it stands now: its device, inode, size and times of
        modification and change. Any write, truncation or rename changes it. Empty when the file
        cannot be asked. */
    juce::String identity() const;

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    int read (void* destination, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    OpenFileStream (int descriptor, const juce::File& file);

    int descriptor = -1;
    juce::File file;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (OpenFileStream)
};
