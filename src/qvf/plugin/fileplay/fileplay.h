// CFileplay: the play chain's source of local files (task type 15277, task id = chain id).
#ifndef QVF_PLUGIN_FILEPLAY_FILEPLAY_H_
#define QVF_PLUGIN_FILEPLAY_FILEPLAY_H_

#include "orx/orx_reactor_thread_task.h"
#include "orx/service/orx_msec_timer_task.h"
#include "qvf/plugin/fileplay/fileplay_export.h"
#include "qvf/plugin/fileplay/media_product/media_product.h"

class FILEPLAY_API CFileplay : public CMsecTimerTask<COrxReactorThreadTask>,
                               public COrxServiceTimerHandler,
                               public IProductCallback {
public:
    CFileplay();
    ~CFileplay() override;

    int OnTimeOut() override;
    void AddMapMediaItem(CMediaItem *item) override;
};

#endif
