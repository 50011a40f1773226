// Registering the remembered extensions again at every table open.
#pragma once

void gorm_xt_reregister();
