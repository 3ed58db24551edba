/*
 * Runs posted functions on one thread by queueing them to an object that lives there, whose event
 * loop takes them in order.
 */
#include "console/widgets/WorkerThread.h"

#include <QObject>
#include <QThread>

WorkerThread::WorkerThread(const QString& name)
    : m_thread(new QThread)
    , m_context(new QObject)
{
    m_thread->setObjectName(name);
    m_context->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_context, &QObject::deleteLater);
    m_thread->start();
}

WorkerThread::~WorkerThread()
{
    stop();
    delete m_thread;
}

void WorkerThread::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void WorkerThread::drain()
{
    // The empty call queues behind earlier posts, so its return proves they ran; on the worker
    // itself it would deadlock.
    QMetaObject::invokeMethod(
        m_context, [] {}, Qt::BlockingQueuedConnection);
}

void WorkerThread::stop()
{
    m_thread->quit();
    m_thread->wait();
}
